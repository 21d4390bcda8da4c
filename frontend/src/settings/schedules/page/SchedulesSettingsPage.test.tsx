import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Project, WorkspaceEvent } from "../../../foundation/runtime";
import { jsonReply, requestsTo } from "../../../foundation/runtime/testing/fetchStub";
import { heldFetch, previewOnly, project, task } from "../testing/scheduleTesting";
import { dialogProject, type ScheduleDialogTarget, SchedulesSettingsPage } from "./SchedulesSettingsPage";

const listeners = new Set<(event: WorkspaceEvent) => void>();
vi.mock(import("../../../foundation/runtime"), async (importOriginal) => ({
  ...(await importOriginal()),
  subscribeRuntimeEvents: (listener: (event: WorkspaceEvent) => void) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
}));

const atlas = project("p1", "Atlas");
const borealis = project("p2", "Borealis");
const emit = (kind = "workspace.sync") => act(() => listeners.forEach((listener) => listener({ kind })));
const scheduleList = (...tasks: ReturnType<typeof task>[]) => jsonReply({ schedules: tasks });
const count = () => document.querySelector(".schedule-toolbar span")!.textContent;
const names = () => [...document.querySelectorAll(".schedule-item-head strong")].map((element) => element.textContent);

/** Answers the page's pair of reads: the tasks, then the projects. */
async function answerLoad(answerAt: ReturnType<typeof heldFetch>["answerAt"], tasks: Response, projects: Response = jsonReply([atlas, borealis])) {
  await answerAt("/schedules", tasks);
  await answerAt("/projects?state=active", projects);
}

afterEach(() => {
  listeners.clear();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// The first render of a file is slow on a loaded machine.
describe("dialogProject", () => {
  const archivedTask = task({ project_id: "p-archived" });
  it.each<[string, ScheduleDialogTarget, Project[], Project | null, Project | null]>([
    ["no dialog", null, [atlas], atlas, null],
    ["a task of a listed project", task({ project_id: "p2" }), [atlas, borealis], atlas, borealis],
    ["a task of an archived project, with a workspace project", archivedTask, [atlas], borealis, borealis],
    ["a task of an archived project, without one", archivedTask, [atlas], null, null],
    ["a new task with a workspace project", "new", [atlas], borealis, borealis],
    ["a new task without one", "new", [atlas, borealis], null, atlas],
    ["a new task with nothing", "new", [], null, null],
  ])("gives %s", (_, target, listed, workspaceProject, expected) => {
    expect(dialogProject(target, listed, workspaceProject)).toBe(expected);
  });
});

describe("SchedulesSettingsPage", () => {
  it("shows Loading... until the first load, then the count and the empty list", async () => {
    const { answerAt } = heldFetch();
    render(<SchedulesSettingsPage project={atlas} />);
    expect(count()).toBe("Loading...");
    expect(screen.getByRole("button", { name: "Refresh" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "New task" })).toBeDisabled();
    expect(document.querySelector(".schedule-empty")).toBeNull();
    await answerLoad(answerAt, scheduleList());
    expect(count()).toBe("0");
    expect(screen.getByText("No scheduled tasks yet.")).toHaveClass("schedule-empty");
    expect(screen.getByRole("button", { name: "New task" })).toBeEnabled();
  });

  it("lists each task with its cron as stored, its project's name or id, and its state", async () => {
    const { answerAt } = heldFetch();
    render(<SchedulesSettingsPage project={null} onOpenConversation={() => {}} />);
    await answerLoad(answerAt, scheduleList(task({ cron: "00 09 * * 7,1" }), task({ id: "t2", name: "Off", enabled: false, project_id: "p9" })));
    const items = screen.getAllByRole("listitem").filter((item) => item.classList.contains("schedule-item"));
    expect(items.map((item) => item.className)).toEqual(["schedule-item qm-card", "schedule-item qm-card disabled"]);
    expect(within(items[0]!).getByText("00 09 * * 7,1")).toHaveClass("schedule-cron");
    expect(within(items[0]!).getByText("Atlas")).toHaveClass("schedule-project");
    expect(within(items[1]!).getByText("p9")).toHaveClass("schedule-project");
    expect(within(items[0]!).getByRole("switch", { name: "Daily" }).parentElement).toHaveClass("schedule-switch");
    expect(within(items[0]!).getAllByRole("button").map((button) => button.textContent).slice(-3)).toEqual(["Open the task chat", "Edit", "Delete"]);
  });

  it("keeps New task disabled with neither a workspace project nor a listed one", async () => {
    const { answerAt } = heldFetch();
    render(<SchedulesSettingsPage project={null} />);
    await answerLoad(answerAt, scheduleList(), jsonReply([]));
    expect(screen.getByRole("button", { name: "New task" })).toBeDisabled();
  });

  it("shows a failed load, which the next successful load clears", async () => {
    const { answerAt } = heldFetch();
    render(<SchedulesSettingsPage project={atlas} />);
    await answerAt("/schedules", jsonReply({ detail: "Database locked" }, 500));
    await answerAt("/projects?state=active", jsonReply([atlas]));
    expect(screen.getByRole("alert")).toHaveTextContent("Unable to load scheduled tasks: Database locked");
    expect(count()).toBe("0");
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await answerLoad(answerAt, scheduleList(task()));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(names()).toEqual(["Daily"]);
  });

  it("coalesces a burst of workspace events into one quiet load, which fails silently", async () => {
    vi.useFakeTimers();
    const { sent, answerAt } = heldFetch();
    render(<SchedulesSettingsPage project={atlas} />);
    await answerLoad(answerAt, scheduleList(task()));
    for (let index = 0; index < 5; index += 1) {
      emit("workspace.conversation.updated");
      await act(() => vi.advanceTimersByTimeAsync(50));
    }
    await act(() => vi.advanceTimersByTimeAsync(149));
    expect(requestsTo(sent, "/schedules")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(requestsTo(sent, "/schedules")).toHaveLength(2);
    await answerLoad(answerAt, jsonReply({ detail: "down" }, 500));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(names()).toEqual(["Daily"]);
  });

  it("keeps the newer list when two loads answer in reverse order", async () => {
    vi.useFakeTimers();
    const { answerAt } = heldFetch();
    render(<SchedulesSettingsPage project={atlas} />);
    await answerLoad(answerAt, scheduleList());
    emit();
    await act(() => vi.advanceTimersByTimeAsync(200));
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await answerAt("/schedules", scheduleList(task({ name: "Newer" })), "last");
    await answerAt("/projects?state=active", jsonReply([atlas]), "last");
    await answerLoad(answerAt, scheduleList(task({ name: "Older" })));
    expect(names()).toEqual(["Newer"]);
  });

  it("keeps a toggle when a load begun before it answers after it", async () => {
    vi.useFakeTimers();
    const { answerAt } = heldFetch();
    render(<SchedulesSettingsPage project={atlas} />);
    await answerLoad(answerAt, scheduleList(task()));
    emit();
    await act(() => vi.advanceTimersByTimeAsync(200));
    fireEvent.click(screen.getByRole("switch", { name: "Daily" }));
    await answerAt("/schedules/t1", jsonReply(task({ enabled: false })));
    await answerLoad(answerAt, scheduleList(task()));
    expect(screen.getByRole("switch", { name: "Daily" })).toHaveAttribute("aria-checked", "false");
  });

  it("shows a list action's failure in the page's error line", async () => {
    const { answerAt } = heldFetch();
    render(<SchedulesSettingsPage project={atlas} />);
    await answerLoad(answerAt, scheduleList(task()));
    fireEvent.click(screen.getByRole("switch", { name: "Daily" }));
    await answerAt("/schedules/t1", jsonReply({ detail: "Chat archived" }, 409));
    expect(screen.getByRole("alert")).toHaveTextContent("Chat archived");
  });

  it("opens the task's chat after Run now", async () => {
    const { answerAt } = heldFetch();
    const onOpenConversation = vi.fn();
    render(<SchedulesSettingsPage project={atlas} onOpenConversation={onOpenConversation} />);
    await answerLoad(answerAt, scheduleList(task({ conversation_id: "c4" })));
    fireEvent.click(screen.getByRole("button", { name: "Run now" }));
    await answerAt("/schedules/t1/run", jsonReply({ run_id: "r1" }));
    expect(onOpenConversation).toHaveBeenCalledWith("p1", "c4");
  });

  it("closes the dialog of a task deleted from the list", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    const { answerAt } = heldFetch(previewOnly);
    render(<SchedulesSettingsPage project={atlas} />);
    await answerLoad(answerAt, scheduleList(task(), task({ id: "t2", name: "Second" })));
    fireEvent.click(within(screen.getAllByRole("listitem")[0]!).getByRole("button", { name: "Edit" }));
    expect(screen.getByRole("dialog", { name: "Daily" })).toBeInTheDocument();
    fireEvent.click(within(screen.getAllByRole("listitem")[0]!).getAllByRole("button", { name: "Delete" })[0]!);
    await answerAt("/schedules/t1", jsonReply({}));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(names()).toEqual(["Second"]);
  });

  it("appends a new task at the end and clears the error line", async () => {
    const created = task({ id: "t9", name: "Created" });
    const { answerAt } = heldFetch(previewOnly);
    render(<SchedulesSettingsPage project={borealis} />);
    await answerLoad(answerAt, scheduleList(task()));
    fireEvent.click(screen.getByRole("switch", { name: "Daily" }));
    await answerAt("/schedules/t1", jsonReply({ detail: "Busy" }, 409));
    fireEvent.click(screen.getByRole("button", { name: "New task" }));
    const dialog = screen.getByRole("dialog", { name: "New scheduled task" });
    expect(within(dialog).getByRole("combobox", { name: "Project" })).toHaveValue("p1");
    expect(within(dialog).getByText("Scheduled tasks", { selector: ".eyebrow" })).toBeInTheDocument();
    await answerAt("/projects/p1/conversations", jsonReply([]));
    await answerAt("/schedules", scheduleList(task()));
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Name" }), { target: { value: "Created" } });
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Prompt" }), { target: { value: "Go" } });
    await vi.waitFor(() => expect(within(dialog).getByRole("button", { name: "Create task" })).toBeEnabled());
    fireEvent.click(within(dialog).getByRole("button", { name: "Create task" }));
    await answerAt("/schedules", jsonReply(created));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(names()).toEqual(["Daily", "Created"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
