import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceEvent } from "../../foundation/runtime";
import { jsonReply, requestsTo } from "../../foundation/runtime/testing/fetchStub";
import { ScheduleDialog, type ScheduleDialogProps } from "./ScheduleDialog";
import { heldFetch, previewOnly, project, task } from "./testing/scheduleTesting";

const listeners = new Set<(event: WorkspaceEvent) => void>();
vi.mock(import("../../foundation/runtime"), async (importOriginal) => ({
  ...(await importOriginal()),
  subscribeRuntimeEvents: (listener: (event: WorkspaceEvent) => void) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
}));

const emit = (kind = "workspace.sync") => act(() => listeners.forEach((listener) => listener({ kind })));

function renderDialog(change: Partial<ScheduleDialogProps> = {}) {
  const props: ScheduleDialogProps = {
    projects: [project("p1", "Atlas")],
    lockedProjectId: "p1",
    lockedConversation: null,
    eyebrow: "Atlas",
    schedule: task(),
    onClose: vi.fn(),
    onSaved: vi.fn(),
    onToggled: vi.fn(),
    onDeleted: vi.fn(),
    onOpenConversation: vi.fn(),
    ...change,
  };
  return { props, ...render(<ScheduleDialog {...props} />) };
}

const title = () => screen.getByRole("heading", { level: 2 });

afterEach(() => {
  listeners.clear();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// The first render of a file is slow on a loaded machine.
describe("ScheduleDialog", () => {
  it("names a new task and shows no status for it", () => {
    heldFetch((request) => previewOnly(request) ?? jsonReply([]));
    renderDialog({ schedule: null, lockedConversation: { id: "c1", title: "Notes" } });
    expect(screen.getByRole("dialog", { name: "New scheduled task" })).toHaveClass("schedule-dialog");
    expect(screen.getByText("Atlas", { selector: ".eyebrow" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Run now" })).toBeNull();
    expect(listeners.size).toBe(0);
  });

  it("follows the task through workspace events while the draft stays as typed", async () => {
    const { answerAt } = heldFetch(previewOnly);
    renderDialog();
    expect(screen.getByRole("dialog", { name: "Daily" })).toBeInTheDocument();
    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "My own draft" } });
    emit();
    await answerAt("/schedules", jsonReply({ schedules: [task({ id: "t0" }), task({ name: "Weekly digest", enabled: false })] }));
    expect(title()).toHaveTextContent("Weekly digest");
    expect(screen.getByRole("switch", { name: "Weekly digest" })).toHaveAttribute("aria-checked", "false");
    expect(screen.getByRole("textbox", { name: "Name" })).toHaveValue("My own draft");
  });

  it("applies only the latest re-read when two answer in reverse order", async () => {
    const { answerAt } = heldFetch(previewOnly);
    renderDialog();
    emit();
    emit("workspace.conversation.updated");
    await answerAt("/schedules", jsonReply({ schedules: [task({ name: "Older read" })] }));
    expect(title()).toHaveTextContent("Daily");
    await answerAt("/schedules", jsonReply({ schedules: [task({ name: "Newer read" })] }));
    expect(title()).toHaveTextContent("Newer read");
  });

  it("ignores a failed re-read and a list without the task", async () => {
    const { answerAt } = heldFetch(previewOnly);
    renderDialog();
    emit();
    await answerAt("/schedules", jsonReply({ detail: "down" }, 500));
    emit();
    await answerAt("/schedules", jsonReply({ schedules: [task({ id: "t2", name: "Another" })] }));
    expect(title()).toHaveTextContent("Daily");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("ends its subscription when it closes", () => {
    heldFetch(previewOnly);
    const { unmount } = renderDialog();
    expect(listeners.size).toBe(1);
    unmount();
    expect(listeners.size).toBe(0);
  });

  it("takes a task given later as its copy", () => {
    heldFetch(previewOnly);
    const { props, rerender } = renderDialog();
    rerender(<ScheduleDialog {...props} schedule={task({ name: "Given again" })} />);
    expect(title()).toHaveTextContent("Given again");
  });

  it("updates its copy after a toggle and reports it", async () => {
    const switched = task({ enabled: false });
    const { answerAt } = heldFetch(previewOnly);
    const { props } = renderDialog();
    fireEvent.click(screen.getByRole("switch", { name: "Daily" }));
    await answerAt("/schedules/t1", jsonReply(switched));
    expect(props.onToggled).toHaveBeenCalledWith(switched);
    expect(screen.getByRole("switch", { name: "Daily" }).parentElement).toHaveTextContent("Disabled");
    expect(screen.getByText("Turned off; it will not run on its own")).toBeInTheDocument();
  });

  it("opens the task's chat after Run now was requested", async () => {
    const { sent, answerAt } = heldFetch(previewOnly);
    const { props } = renderDialog({ schedule: task({ project_id: "p1", conversation_id: "c7" }) });
    fireEvent.click(screen.getByRole("button", { name: "Run now" }));
    await vi.waitFor(() => expect(requestsTo(sent, "/schedules/t1/run")).toHaveLength(1));
    expect(props.onOpenConversation).not.toHaveBeenCalled();
    await answerAt("/schedules/t1/run", jsonReply({ run_id: "r1" }));
    expect(props.onOpenConversation).toHaveBeenCalledWith("p1", "c7");
    fireEvent.click(screen.getByRole("button", { name: "Open the task chat" }));
    expect(props.onOpenConversation).toHaveBeenCalledTimes(2);
  });

  it("shows an action's failure inside the dialog", async () => {
    const { answerAt } = heldFetch(previewOnly);
    renderDialog();
    fireEvent.click(screen.getByRole("button", { name: "Run now" }));
    await answerAt("/schedules/t1/run", jsonReply({ detail: "A run is active" }, 409));
    expect(screen.getByRole("alert")).toHaveTextContent("A run is active");
  });

  it.each([
    ["the close button", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
    ["Escape", () => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" })],
  ])("closes through %s", (_, close) => {
    heldFetch(previewOnly);
    const { props } = renderDialog();
    close();
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});
