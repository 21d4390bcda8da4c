import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ScheduledTask } from "../../foundation/runtime";
import { jsonBody, jsonReply, requestsTo, type SentRequest } from "../../foundation/runtime/testing/fetchStub";
import { defaultRecurrence, type Recurrence } from "./recurrence/recurrence";
import { RecurrenceFields } from "./RecurrenceFields";
import { ScheduleForm, type ScheduleFormProps } from "./ScheduleForm";
import { conversation, heldFetch, isPreview, project, shownDate, task } from "./testing/scheduleTesting";

const projects = [project("p1", "Atlas"), project("p2", "Borealis")];
const previewPath = (cron: string, zone = "UTC") => `/schedules/preview?cron=${encodeURIComponent(cron)}&timezone=${encodeURIComponent(zone)}`;

function renderForm(change: Partial<ScheduleFormProps> = {}) {
  const props: ScheduleFormProps = {
    projects,
    defaultProjectId: null,
    lockedProjectId: null,
    lockedConversation: null,
    schedule: null,
    onSaved: vi.fn(),
    onClose: vi.fn(),
    ...change,
  };
  return { props, ...render(<ScheduleForm {...props} />) };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const field = (name: string) => screen.getByRole("textbox", { name });
const previewList = () => screen.queryAllByRole("listitem").map((item) => item.textContent);
const previewRequests = (sent: SentRequest[]) => sent.filter(isPreview).map((request) => request.path);

async function chooseCustom(text: string) {
  fireEvent.change(screen.getByRole("combobox", { name: "Frequency" }), { target: { value: "custom" } });
  if (text) fireEvent.change(field("Cron expression"), { target: { value: text } });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(Intl.DateTimeFormat.prototype, "resolvedOptions").mockReturnValue({
    ...new Intl.DateTimeFormat().resolvedOptions(),
    timeZone: "UTC",
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// The first render of a file is slow on a loaded machine.
describe("the next-run preview", () => {
  it("asks once, 350 ms after the last change of the expression", async () => {
    const { sent } = heldFetch((request) => (request.path.startsWith("/projects/") || request.path === "/schedules" ? jsonReply([]) : null));
    renderForm({ lockedProjectId: "p1", lockedConversation: { id: "c1", title: "Notes" } });
    await advance(350);
    expect(previewRequests(sent)).toEqual([previewPath("0 9 * * *")]);
    await chooseCustom("0 9 * * 1");
    await advance(200);
    fireEvent.change(field("Cron expression"), { target: { value: "0 9 * * 1,3" } });
    await advance(349);
    expect(previewRequests(sent)).toHaveLength(1);
    await advance(1);
    expect(previewRequests(sent)).toEqual([previewPath("0 9 * * *"), previewPath("0 9 * * 1,3")]);
  });

  it("never shows the answer to a superseded request, and keeps the list while the next is pending", async () => {
    const { answerAt } = heldFetch();
    renderForm({ lockedProjectId: "p1", lockedConversation: { id: "c1", title: "Notes" } });
    await advance(350);
    await answerAt(previewPath("0 9 * * *"), jsonReply({ next_runs: ["2025-03-01T09:00:00Z"] }));
    expect(previewList()).toEqual([shownDate("2025-03-01T09:00:00Z")]);

    await chooseCustom("0 10 * * *");
    await advance(350);
    await answerAt(previewPath("0 10 * * *"), jsonReply({ next_runs: ["2025-03-01T10:00:00Z"] }));
    fireEvent.change(field("Cron expression"), { target: { value: "0 11 * * *" } });
    await advance(350);
    fireEvent.change(field("Cron expression"), { target: { value: "0 12 * * *" } });
    await advance(350);
    expect(previewList()).toEqual([shownDate("2025-03-01T10:00:00Z")]);
    await answerAt(previewPath("0 12 * * *"), jsonReply({ next_runs: ["2025-03-01T12:00:00Z", "2025-03-02T12:00:00Z"] }));
    await answerAt(previewPath("0 11 * * *"), jsonReply({ next_runs: ["2025-03-01T11:00:00Z"] }));
    expect(previewList()).toEqual([shownDate("2025-03-01T12:00:00Z"), shownDate("2025-03-02T12:00:00Z")]);
  });

  it("clears at once and asks nothing for a blank expression", async () => {
    const { sent, answerAt } = heldFetch();
    renderForm({ lockedProjectId: "p1", lockedConversation: { id: "c1", title: "Notes" } });
    await advance(350);
    await answerAt(previewPath("0 9 * * *"), jsonReply({ next_runs: ["2025-03-01T09:00:00Z"] }));
    await chooseCustom("");
    expect(previewList()).toEqual([]);
    expect(screen.getByText("Fill in a run time to see the preview.")).toHaveClass("schedule-preview-pending");
    fireEvent.change(field("Cron expression"), { target: { value: "   " } });
    await advance(1_000);
    expect(previewRequests(sent)).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Create task" })).toBeDisabled();
  });

  it("shows the runtime's refusal and keeps saving disabled until a later preview succeeds", async () => {
    const { answerAt } = heldFetch();
    renderForm({ lockedProjectId: "p1", lockedConversation: { id: "c1", title: "Notes" } });
    fireEvent.change(field("Name"), { target: { value: "Digest" } });
    fireEvent.change(screen.getByRole("textbox", { name: "Prompt" }), { target: { value: "Summarise" } });
    await chooseCustom("61 * * * *");
    await advance(350);
    await answerAt(previewPath("61 * * * *"), jsonReply({ detail: 'The minute field "61" must hold values from 0 to 59' }, 422));
    expect(screen.getByRole("alert")).toHaveTextContent('The minute field "61" must hold values from 0 to 59');
    expect(screen.getByRole("button", { name: "Create task" })).toBeDisabled();
    fireEvent.change(field("Cron expression"), { target: { value: "1 * * * *" } });
    await advance(350);
    await answerAt(previewPath("1 * * * *"), jsonReply({ next_runs: ["2025-03-01T09:01:00Z"] }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Create task" })).toBeEnabled();
  });

  it("drops an answer that comes after the form closed", async () => {
    const { answerAt } = heldFetch();
    const { unmount } = renderForm({ lockedProjectId: "p1", lockedConversation: { id: "c1", title: "Notes" } });
    await advance(350);
    unmount();
    const errors = vi.spyOn(console, "error");
    await answerAt(previewPath("0 9 * * *"), jsonReply({ next_runs: ["2025-03-01T09:00:00Z"] }));
    expect(errors).not.toHaveBeenCalled();
  });
});

describe("the recurrence fields", () => {
  function Fields({ initial }: { initial: Recurrence }) {
    const [recurrence, setRecurrence] = useState(initial);
    return <RecurrenceFields recurrence={recurrence} onChange={setRecurrence} />;
  }
  const dayButton = (name: string) => within(screen.getByRole("group", { name: "Days of the week" })).getByRole("button", { name });

  it("selects Monday, visibly, when weekly is chosen with no day", () => {
    render(<Fields initial={{ ...defaultRecurrence, weekdays: [] }} />);
    fireEvent.change(screen.getByRole("combobox", { name: "Frequency" }), { target: { value: "weekly" } });
    expect(dayButton("Mon")).toHaveClass("selected");
    expect(dayButton("Mon")).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("status")).toHaveTextContent("Every Mon at 09:00 AMRuns on 0 9 * * 1");
  });

  it("keeps the last selected day when it is clicked, and adds and removes others", async () => {
    render(<Fields initial={{ ...defaultRecurrence, frequency: "weekly", weekdays: [1] }} />);
    fireEvent.click(dayButton("Mon"));
    expect(dayButton("Mon")).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(dayButton("Sun"));
    fireEvent.click(dayButton("Mon"));
    expect(within(screen.getByRole("group")).getAllByRole("button").map((button) => button.getAttribute("aria-pressed"))).toEqual([
      "true",
      "false",
      "false",
      "false",
      "false",
      "false",
      "false",
    ]);
    expect(screen.getByRole("status")).toHaveTextContent("Runs on 0 9 * * 0");
  });

  it("lists the frequencies in their order and shows what each needs", () => {
    render(<Fields initial={defaultRecurrence} />);
    const select = screen.getByRole("combobox", { name: "Frequency" });
    expect(within(select).getAllByRole("option").map((option) => option.textContent)).toEqual([
      "Every day",
      "Every week",
      "Every month",
      "Every hour",
      "Every few minutes",
      "Custom (write the expression)",
    ]);
    fireEvent.change(select, { target: { value: "monthly" } });
    expect(screen.getByLabelText("At")).toHaveValue("09:00");
    const day = screen.getByRole("spinbutton", { name: "Day of the month" });
    expect([day.getAttribute("min"), day.getAttribute("max")]).toEqual(["1", "31"]);
    fireEvent.change(select, { target: { value: "interval" } });
    const interval = screen.getByRole("spinbutton", { name: "Every (minutes)" });
    fireEvent.change(interval, { target: { value: "" } });
    expect(interval).toHaveValue(0);
    expect(screen.getByRole("status")).toHaveTextContent("Every 1 minutesRuns on */1 * * * *");
  });

  it("starts a custom expression empty and restores the time on switching back", () => {
    render(<Fields initial={defaultRecurrence} />);
    fireEvent.change(screen.getByLabelText("At"), { target: { value: "17:45" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Frequency" }), { target: { value: "custom" } });
    expect(field("Cron expression")).toHaveValue("");
    expect(screen.getByRole("status")).toHaveTextContent(/^$/);
    fireEvent.change(screen.getByRole("combobox", { name: "Frequency" }), { target: { value: "daily" } });
    expect(screen.getByLabelText("At")).toHaveValue("17:45");
  });
});

describe("the available chats", () => {
  const tasksHolding = (...conversationIds: string[]) =>
    jsonReply({ schedules: conversationIds.map((id, index) => ({ ...task({ id: `t${index}`, conversation_id: id }) })) });

  it("offers a new chat first, then the project's chats that hold no task, in the runtime's order", async () => {
    const { answerAt } = heldFetch((request) => (isPreview(request) ? jsonReply({ next_runs: [] }) : null));
    renderForm({ defaultProjectId: "p1" });
    const select = screen.getByRole("combobox", { name: "Chat" });
    expect(screen.getByText("Loading...")).toBeInTheDocument();
    await answerAt("/projects/p1/conversations?state=active", jsonReply([conversation("c3", "Zeta"), conversation("c1", "Alpha"), conversation("c2", "Beta")]));
    await answerAt("/schedules", tasksHolding("c1"));
    expect(within(select).getAllByRole("option").map((option) => [option.getAttribute("value"), option.textContent])).toEqual([
      ["", "A new chat (default)"],
      ["c3", "Zeta"],
      ["c2", "Beta"],
    ]);
    expect(screen.getByText("Only chats without a scheduled task are listed; a chat holds one task.")).toBeInTheDocument();
  });

  it("loads again for another project, resets the chat and drops the earlier project's answer", async () => {
    const { answerAt } = heldFetch((request) => (isPreview(request) ? jsonReply({ next_runs: [] }) : null));
    renderForm({ defaultProjectId: "p1" });
    await answerAt("/projects/p1/conversations", jsonReply([conversation("c1", "Alpha")]));
    await answerAt("/schedules", tasksHolding());
    fireEvent.change(screen.getByRole("combobox", { name: "Chat" }), { target: { value: "c1" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Project" }), { target: { value: "p2" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Project" }), { target: { value: "p1" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Project" }), { target: { value: "p2" } });
    expect(screen.getByRole("combobox", { name: "Chat" })).toHaveValue("");
    await answerAt("/projects/p2/conversations", jsonReply([conversation("c8", "Old answer", "p2")]));
    await answerAt("/schedules", tasksHolding());
    expect(screen.getByText("Loading...")).toBeInTheDocument();
    await answerAt("/projects/p1/conversations", jsonReply([conversation("c1", "Wrong project")]));
    await answerAt("/schedules", tasksHolding());
    await answerAt("/projects/p2/conversations", jsonReply([conversation("c9", "Gamma", "p2")]));
    await answerAt("/schedules", tasksHolding());
    expect(within(screen.getByRole("combobox", { name: "Chat" })).getAllByRole("option").map((option) => option.textContent)).toEqual([
      "A new chat (default)",
      "Gamma",
    ]);
  });

  it("shows a failure in place of the hint, with only a new chat to choose", async () => {
    const { answerAt } = heldFetch((request) => (isPreview(request) ? jsonReply({ next_runs: [] }) : null));
    renderForm({ defaultProjectId: "p1" });
    await answerAt("/projects/p1/conversations", jsonReply({ detail: "Project not found" }, 404));
    await answerAt("/schedules", tasksHolding());
    expect(screen.getByText("Project not found")).toBeInTheDocument();
    expect(within(screen.getByRole("combobox", { name: "Chat" })).getAllByRole("option")).toHaveLength(1);
  });

  it("asks for nothing with an empty project list", async () => {
    const { sent } = heldFetch((request) => (isPreview(request) ? jsonReply({ next_runs: [] }) : null));
    renderForm({ projects: [] });
    await advance(1_000);
    expect(within(screen.getByRole("combobox", { name: "Project" })).queryAllByRole("option")).toEqual([]);
    expect(sent.filter((request) => !isPreview(request))).toEqual([]);
  });
});

describe("saving", () => {
  const fill = () => {
    fireEvent.change(field("Name"), { target: { value: " Digest " } });
    fireEvent.change(screen.getByRole("textbox", { name: "Prompt" }), { target: { value: "Summarise\n" } });
  };

  it("creates a task with the project and chat first, name and prompt as typed", async () => {
    const saved = task({ id: "t9" });
    const { sent, answerAt } = heldFetch((request) =>
      isPreview(request) ? jsonReply({ next_runs: [] }) : request.path.startsWith("/projects/") ? jsonReply([]) : null,
    );
    const { props } = renderForm({ lockedProjectId: "p2", lockedConversation: { id: "c5", title: "Harbour" } });
    fill();
    fireEvent.click(screen.getByRole("button", { name: "Web search" }));
    await advance(350);
    fireEvent.click(screen.getByRole("button", { name: "Create task" }));
    expect(screen.getByRole("button", { name: "Create task" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeDisabled();
    fireEvent.submit(screen.getByRole("button", { name: "Create task" }).closest("form")!);
    await vi.waitFor(() => expect(requestsTo(sent, "/schedules")).not.toEqual([]));
    await advance(0);
    const posts = requestsTo(sent, "/schedules").filter((request) => request.method === "POST");
    expect(posts).toHaveLength(1);
    expect(Object.entries(jsonBody(posts[0]) as object)).toEqual([
      ["project_id", "p2"],
      ["conversation_id", "c5"],
      ["name", " Digest "],
      ["cron", "0 9 * * *"],
      ["prompt", "Summarise\n"],
      ["timezone", "UTC"],
      ["catch_up", true],
      ["capability_refs", ["builtin:web-access"]],
    ]);
    await answerAt("/schedules", jsonReply(saved));
    expect(props.onSaved).toHaveBeenCalledWith(saved);
  });

  it("edits a task through its id, keeping capabilities it already carries", async () => {
    const editing = task({ cron: "00 09 * * 7,1", capability_refs: ["mcp:files", "builtin:web-access"], timezone: "Asia/Shanghai", catch_up: false });
    const { sent } = heldFetch((request) => (isPreview(request) ? jsonReply({ next_runs: [] }) : jsonReply(editing)));
    renderForm({ schedule: editing, lockedProjectId: "p1" });
    expect(screen.queryByRole("combobox", { name: "Chat" })).toBeNull();
    expect(screen.getByRole("combobox", { name: "Frequency" })).toHaveValue("weekly");
    fireEvent.click(screen.getByRole("button", { name: "Web search" }));
    fireEvent.click(screen.getByRole("button", { name: "Web research" }));
    fireEvent.click(screen.getByRole("button", { name: "Web search" }));
    await advance(350);
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await vi.waitFor(() => expect(requestsTo(sent, "/schedules/t1")).toHaveLength(1));
    const [patch] = requestsTo(sent, "/schedules/t1");
    expect(patch!.method).toBe("PATCH");
    expect(jsonBody(patch)).toEqual({
      name: "Daily",
      cron: "0 9 * * 0,1",
      prompt: "Summarise",
      timezone: "Asia/Shanghai",
      catch_up: false,
      capability_refs: ["mcp:files", "builtin:web-research", "builtin:web-access"],
    });
  });

  it.each([
    [
      "Conversation model is outside the authorized scope for profile mp1",
      "Unable to save this scheduled task: This chat uses a model outside your authorized scope. Switch to an authorized provider and model in the chat, then create the task again.",
    ],
    ["Give the task a name", "Unable to save this scheduled task: Give the task a name"],
  ])("shows the failure %j as %j and keeps the draft", async (detail, shown) => {
    const { answerAt } = heldFetch((request) => (isPreview(request) ? jsonReply({ next_runs: [] }) : null));
    renderForm({ lockedProjectId: "p1", lockedConversation: { id: "c1", title: "Notes" } });
    fill();
    await advance(350);
    fireEvent.click(screen.getByRole("button", { name: "Create task" }));
    await answerAt("/schedules", jsonReply({ detail }, 422));
    expect(screen.getByRole("alert")).toHaveTextContent(shown);
    expect(field("Name")).toHaveValue(" Digest ");
    expect(screen.getByRole("button", { name: "Create task" })).toBeEnabled();
  });

  it.each([
    ["the name", () => fireEvent.change(field("Name"), { target: { value: "  " } })],
    ["the prompt", () => fireEvent.change(screen.getByRole("textbox", { name: "Prompt" }), { target: { value: "\n" } })],
  ])("keeps Save disabled while %s is blank", async (_, blank) => {
    heldFetch((request) => (isPreview(request) ? jsonReply({ next_runs: [] }) : null));
    renderForm({ lockedProjectId: "p1", lockedConversation: { id: "c1", title: "Notes" } });
    fill();
    await advance(350);
    expect(screen.getByRole("button", { name: "Create task" })).toBeEnabled();
    blank();
    expect(screen.getByRole("button", { name: "Create task" })).toBeDisabled();
  });

  it("builds the draft once: a later task passed in changes nothing", () => {
    heldFetch((request) => (isPreview(request) ? jsonReply({ next_runs: [] }) : null));
    const { props, rerender } = renderForm({ schedule: task(), lockedProjectId: "p1" });
    fireEvent.change(field("Name"), { target: { value: "My draft" } });
    rerender(<ScheduleForm {...props} schedule={task({ name: "Renamed elsewhere", prompt: "Other" }) as ScheduledTask} />);
    expect(field("Name")).toHaveValue("My draft");
    expect(screen.getByRole("textbox", { name: "Prompt" })).toHaveValue("Summarise");
  });

  it("shows a locked project by name, or by id when it is not listed", () => {
    heldFetch((request) => (isPreview(request) ? jsonReply({ next_runs: [] }) : null));
    const { rerender, props } = renderForm({ schedule: task(), lockedProjectId: "p2" });
    expect(screen.getByText("Borealis").closest(".schedule-form-meta")).toHaveTextContent(
      "The task is bound to this project and chat; create a new task to use another workspace.",
    );
    rerender(<ScheduleForm {...props} lockedProjectId="p-archived" />);
    expect(screen.getByText("p-archived")).toBeInTheDocument();
  });
});
