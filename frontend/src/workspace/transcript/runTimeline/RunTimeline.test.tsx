import { act, fireEvent } from "@testing-library/react";
import type { ChatDensity } from "../../../foundation/appearance/appearanceOptions";
import { createI18nValue, type I18nContextValue } from "../../../foundation/i18n/i18nContext";
import { RuntimeClient, type Approval, type Run, type RunEvent, type RunEventLog } from "../../../foundation/runtime";
import { renderWithProviders } from "../../../foundation/testing/renderWithProviders";
import { approval } from "../../../foundation/workspace/testing/workspaceFixtures";
import { runOf } from "../../runs/testing/runFixtures";
import { RunTimeline } from "./RunTimeline";
import { defaultExpanded } from "./timelineExpansion";
import { capabilitySummary, ev, tool } from "./testing/timelineFixtures";

const streams = vi.hoisted(() => ({ listeners: new Map<string, (event: RunEvent) => void>() }));
vi.mock("../../runs/runStreams", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../runs/runStreams")>();
  return {
    ...actual,
    runStreamHub: actual.createRunStreamHub((runId, listener) => {
      streams.listeners.set(runId, listener);
      return { close: () => streams.listeners.delete(runId) };
    }),
  };
});

const emit = (runId: string, ...events: RunEvent[]) => act(() => events.forEach((event) => streams.listeners.get(runId)?.(event)));

let logAnswer: () => Promise<RunEventLog>;
beforeEach(() => {
  logAnswer = () => new Promise(() => {});
  vi.spyOn(RuntimeClient, "runEventLog").mockImplementation(() => logAnswer());
});
afterEach(() => vi.restoreAllMocks());

const english = createI18nValue("en-US", "system", () => {});

interface Shown {
  run: Run;
  approvals?: Approval[];
  density?: ChatDensity;
  onOpenPath?: (path: string) => void;
}

function show({ run, approvals = [], density = "standard", onOpenPath }: Shown, i18n: I18nContextValue = english) {
  const element = (next: Shown) => <RunTimeline run={next.run} approvals={next.approvals ?? approvals} density={next.density ?? density} onOpenPath={next.onOpenPath ?? onOpenPath} />;
  const view = renderWithProviders(element({ run }), { i18n });
  return { ...view, update: (next: Shown) => view.rerender(element(next)) };
}

const section = () => document.querySelector(".run-timeline")!;
const toggle = () => document.querySelector<HTMLButtonElement>(".run-timeline-toggle");
const process = () => document.querySelector(".run-timeline-process");
const texts = (selector: string) => [...document.querySelectorAll(selector)].map((element) => element.textContent);

const agent = { agent_role: "main", agent_name: "scripted-agent" };
/** What the stand-in runtime streams for a read, a task with its child listing, and an edit. */
const scriptedEvents = [
  ev("run.status", 1, { status: "running" }),
  ev("runtime", 2, { phase: "agent_loaded", name: "scripted-agent", mode: "direct" }),
  ev("assistant_reasoning", 3, { text: "Reading the message. " }),
  ev("assistant_reasoning", 4, { text: "The script asks for 3 tool calls." }),
  tool("started", 5, "read", "read_file", { ...agent, input: { summary: "Read README.md" } }),
  tool("completed", 6, "read", "read_file", { ...agent, duration_ms: 12, detail: { kind: "read", path: "README.md", preview: ["# A", "b"], lines: 2 } }),
  tool("started", 7, "task", "task", agent),
  tool("started", 8, "ls", "ls", { agent_role: "child", agent_name: "general-purpose", parent_tool_call_id: "task" }),
  tool("completed", 9, "ls", "ls", { agent_role: "child", agent_name: "general-purpose", parent_tool_call_id: "task", detail: { kind: "shell", output_lines: 1, exit_code: 0 } }),
  tool("completed", 10, "task", "task", { ...agent, duration_ms: 1500 }),
  tool("started", 11, "edit", "edit_file", agent),
  tool("completed", 12, "edit", "edit_file", { ...agent, detail: { kind: "edit", path: "notes.md", removed: ["hello"], added: ["hi"] } }),
  ev("assistant_delta", 13, { text: "Done" }),
  ev("model_usage", 14, { input_tokens: 3, output_tokens: 40, total_tokens: 43 }),
];

describe("expansion", () => {
  const statuses = ["running", "waiting_approval", "failed", "interrupted", "succeeded", "cancelled"];
  it.each((["standard", "compact"] as const).flatMap((density) => statuses.map((status) => [status, density] as const)))(
    "a %s run in %s density starts as its default says",
    (status, density) => {
      show({ run: runOf("r1", status, { side_effect_event_count: 1 }), density });
      const expanded = defaultExpanded(status, density);
      expect([process() !== null, toggle()?.getAttribute("aria-expanded")]).toEqual([expanded, String(expanded)]);
    },
  );

  it("closes when the run succeeds, and opens again on the toggle", () => {
    const view = show({ run: runOf("r1", "running") });
    emit("r1", ...scriptedEvents, ev("completed", 15), ev("end", null));
    expect(process()).not.toBeNull();
    view.update({ run: runOf("r1", "succeeded", { side_effect_event_count: 6 }) });
    expect([process(), toggle()!.textContent]).toEqual([null, "Show process"]);
    fireEvent.click(toggle()!);
    expect(toggle()!.textContent).toBe("Hide process (7)");
    expect(RuntimeClient.runEventLog).not.toHaveBeenCalled();
  });

  it("in compact density never opens by itself: not on a new status either, after the user opened it", () => {
    const view = show({ run: runOf("r1", "running"), density: "compact" });
    fireEvent.click(toggle()!);
    expect(process()).not.toBeNull();
    view.update({ run: runOf("r1", "waiting_approval") });
    expect(process()).toBeNull();
    view.update({ run: runOf("r1", "failed", { error_message: "Broke" }) });
    expect(process()).toBeNull();
  });

  it.each([
    ["a finished run without side effects", runOf("r1", "succeeded", { side_effect_event_count: 0 }), false],
    ["a finished run with side effects", runOf("r1", "succeeded", { side_effect_event_count: 2 }), true],
    ["a cancelled run without side effects", runOf("r1", "cancelled", { side_effect_event_count: 0 }), false],
    ["a queued run", runOf("r1", "queued", { side_effect_event_count: 0 }), true],
  ])("shows the toggle for %s: %s", (_, run, shown) => {
    show({ run });
    expect(toggle() !== null).toBe(shown);
  });
});

describe("the summary", () => {
  it("names the running run with its pulse, its approval badge and its capabilities", () => {
    const run = runOf("r1", "waiting_approval", { sequence: 4 });
    show({ run, approvals: [approval("r2"), approval("r1")] });
    expect(section().getAttribute("aria-label")).toBe("Run 4 timeline");
    expect(section().className).toBe("run-timeline qm-card active");
    expect(texts(".run-timeline-title")).toEqual(["RunningApproval needed"]);
    expect(document.querySelector(".run-timeline-title .pulse")).not.toBeNull();
    expect(texts(".run-timeline-detail-line")).toEqual(["Base chat"]);
    expect(texts(".run-timeline-status")).toEqual(["Loading process..."]);
  });

  it("gives a failed run its error after the summary, and its permissions in the process", () => {
    const run = runOf("r1", "failed", {
      error_message: "Disk is full",
      capability_summary: capabilitySummary({
        execution_backend: "local_shell",
        permission_preset: "full_access",
        tool_permissions: [
          { id: "workspace.read", decision: "allow" },
          { id: "shell.execute", decision: "interrupt" },
        ],
      }),
    });
    show({ run, approvals: [approval("r1", "approved")] });
    expect(section().className).toBe("run-timeline qm-card failed");
    expect(texts(".run-timeline-title")).toEqual(["Run failed"]);
    expect(texts(".run-timeline-detail-line")).toEqual(["Full Access · Local Shell · Disk is full"]);
    expect(document.querySelector(".run-timeline-permissions")!.getAttribute("aria-label")).toBe("Permissions");
    expect([...document.querySelectorAll(".run-timeline-permission")].map((item) => [item.className, item.textContent])).toEqual([
      ["run-timeline-permission allow", "Read: Allow"],
      ["run-timeline-permission interrupt", "Execute: Ask"],
    ]);
    expect(texts(".run-timeline-process-meta .run-timeline-error")).toEqual(["Disk is full"]);
  });

  it("shows no detail line for a finished run without error", () => {
    show({ run: runOf("r1", "cancelled", { side_effect_event_count: 1 }) });
    expect([texts(".run-timeline-title"), document.querySelector(".run-timeline-detail-line")]).toEqual([["Stopped"], null]);
  });
});

describe("the process", () => {
  it("lists calls, reasoning and notes in event order, children indented under their task", () => {
    show({ run: runOf("r1", "running") });
    emit("r1", ...scriptedEvents);
    const items = [...document.querySelectorAll(".run-tool-rows > li")];
    expect(items.map((item) => item.className)).toEqual([
      "run-process-note",
      "run-process-reasoning",
      "run-tool-row completed",
      "run-tool-row completed",
      "run-tool-row completed",
      "run-tool-row completed",
      "run-process-note",
    ]);
    expect(texts(".run-tool-label")).toEqual([
      "Main Agent: scripted-agent · read_file",
      "Main Agent: scripted-agent · task",
      "Child Agent: general-purpose · ls",
      "Main Agent: scripted-agent · edit_file",
    ]);
    expect(items.map((item) => (item as HTMLElement).style.marginInlineStart)).toEqual(["", "", "", "", "18px", "", ""]);
    expect(texts(".run-tool-duration")).toEqual(["12ms", "1.5s"]);
    expect(texts(".run-tool-meta")).toEqual(["2 lines", "-1 +1"]);
    expect(texts(".run-process-note-text")).toEqual(["Agent loaded: scripted-agent (direct)", "Usage: 3 in · 40 out · 43 total"]);
    expect(texts(".run-tool-shell > span")).toEqual(["exit 0", "1 output line"]);
    expect(document.querySelector(".run-tool-exit")!.className).toBe("run-tool-exit ok");
    expect(toggle()!.textContent).toBe("Hide process (7)");
  });

  it("shows the live reasoning's last line while the run works and the first line once it ended", () => {
    const view = show({ run: runOf("r1", "running") });
    emit("r1", ev("assistant_reasoning", 1, { text: "First line\nSecond <b>line</b>  \n" }));
    expect(texts(".run-reasoning summary")).toEqual(["ThinkingSecond <b>line</b>"]);
    expect(document.querySelector(".run-reasoning")!.hasAttribute("open")).toBe(false);
    expect(document.querySelector(".run-reasoning-body")!.innerHTML).toBe("First line\nSecond &lt;b&gt;line&lt;/b&gt;  \n");
    view.update({ run: runOf("r1", "failed") });
    expect(texts(".run-reasoning summary")).toEqual(["ThoughtFirst line"]);
  });

  it.each([
    [ev("error", 1, { message: "x" }), "failed"],
    [ev("vision_input_rejected", 1), "failed"],
    [ev("approval_required", 1), "running"],
    [ev("approval_resolved", 1), "note"],
    [ev("context_compacted", 1), "note"],
  ])("gives the note of %j a %s dot", (event, dot) => {
    show({ run: runOf("r1", "running") });
    emit("r1", event);
    expect(document.querySelector(".run-process-note .run-process-dot")!.className).toBe(`run-process-dot ${dot}`);
  });

  it("opens a row's lines on its toggle and its path through the opener", () => {
    const onOpenPath = vi.fn();
    show({ run: runOf("r1", "running"), onOpenPath });
    emit("r1", ...scriptedEvents);
    const editRow = document.querySelectorAll(".run-tool-row")[3]!;
    const rowToggle = editRow.querySelector<HTMLButtonElement>(".run-tool-toggle")!;
    const diff = editRow.querySelector<HTMLElement>(".run-tool-diff")!;
    expect([rowToggle.getAttribute("aria-controls"), diff.id, diff.hidden, rowToggle.getAttribute("aria-expanded")]).toEqual([
      "tool-result-edit",
      "tool-result-edit",
      true,
      "false",
    ]);
    fireEvent.click(rowToggle);
    expect([diff.hidden, rowToggle.getAttribute("aria-expanded"), editRow.querySelector(".run-tool-chevron")!.className]).toEqual([false, "true", "run-tool-chevron open"]);
    expect([...diff.children].map((line) => [line.className, line.textContent])).toEqual([
      ["removed", "- hello\n"],
      ["added", "+ hi\n"],
    ]);
    const path = editRow.querySelector<HTMLButtonElement>("button.run-tool-path")!;
    expect([path.textContent, path.title, path.getAttribute("aria-label")]).toEqual(["notes.md", "Open notes.md", "Open notes.md"]);
    fireEvent.click(path);
    expect(onOpenPath).toHaveBeenCalledWith("notes.md");
    expect(document.querySelectorAll(".run-tool-row")[1]!.querySelector(".run-tool-toggle, .run-tool-chevron")).toBeNull();
  });

  it("shows paths as plain text without an opener, and a call's input and error without detail", () => {
    show({ run: runOf("r1", "running") });
    emit(
      "r1",
      tool("started", 1, "w", "write_file", { input: { summary: "Write notes.md" }, detail: { kind: "write", path: "notes.md", added: ["a"], added_lines: 0, truncated: true } }),
      tool("failed", 2, "x", "execute", { input: { summary: "Run ls" }, error: { message: "Denied" } }),
    );
    expect(texts(".run-tool-path-static")).toEqual(["notes.md"]);
    expect(document.querySelector(".run-tool-path")).toBeNull();
    expect(texts(".run-tool-truncated")).toEqual(["truncated"]);
    expect(texts(".run-timeline-tool-input")).toEqual(["Run ls"]);
    expect(texts(".run-tool-row.failed .run-timeline-error")).toEqual(["Denied"]);
    expect(texts(".run-tool-state")).toEqual(["running", "failed"]);
  });

  it("counts a search's matches by its tool", () => {
    show({ run: runOf("r1", "running") });
    emit("r1", tool("completed", 1, "g", "grep", { detail: { kind: "search", pattern: "TODO", matches: 2 } }), tool("completed", 2, "f", "fs_search", { detail: { kind: "search", matches: 1 } }));
    expect(texts(".run-tool-search")).toEqual(["TODO2 matches", "1 result"]);
  });

  it("says when a finished run recorded nothing, and shows a log that failed", async () => {
    logAnswer = async () => ({ events: [ev("completed", 3)] });
    show({ run: runOf("r1", "failed") });
    await act(async () => {});
    expect(texts(".run-timeline-status")).toEqual(["No tool calls or Skill loads were recorded for this Run."]);
  });

  it("shows the event log's failure, without claiming that nothing was recorded", async () => {
    logAnswer = async () => Promise.reject(new Error("Event log unavailable"));
    show({ run: runOf("r1", "interrupted") });
    await act(async () => {});
    expect(texts(".run-timeline-process > .run-timeline-error")).toEqual(["Event log unavailable"]);
    expect(texts(".run-timeline-status")).toEqual([]);
  });
});

describe("the rows", () => {
  it("draw again only when their own call changes", () => {
    const t = vi.fn(english.t);
    show({ run: runOf("r1", "running"), onOpenPath: () => {} }, { ...english, t });
    emit("r1", tool("started", 1, "a", "read_file"), tool("started", 2, "b", "ls"));
    const stateTexts = () => t.mock.calls.filter(([key]) => key.startsWith("chat.toolState")).length;
    const before = stateTexts();
    emit("r1", tool("completed", 3, "b", "ls", { duration_ms: 4 }));
    expect(stateTexts() - before).toBe(1);
    expect(texts(".run-tool-state")).toEqual(["running", "completed"]);
  });
});
