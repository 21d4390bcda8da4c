import { act, screen } from "@testing-library/react";
import { createI18nValue } from "../../foundation/i18n/i18nContext";
import type { ConversationDetail } from "../../foundation/runtime";
import { renderWithProviders } from "../../foundation/testing/renderWithProviders";
import { conversation, detail } from "../../foundation/workspace/testing/workspaceFixtures";
import { composerProps } from "../composer/testing/composerFixtures";
import type { MessageViewProps } from "../transcript/messages/MessageView";
import type { RunTimelineProps } from "../transcript/runTimeline/RunTimeline";
import { message, runOf } from "../runs/testing/runFixtures";
import { longestShownTitle, marksPerLetter } from "../textShaping/textShaping";
import { workbenchProps } from "./testing/workbenchFixtures";
import { Workbench, type WorkbenchProps } from "./Workbench";

const messageProps = new Map<string, MessageViewProps[]>();
vi.mock("../transcript/messages/MessageView", () => ({
  MessageView: (props: MessageViewProps) => {
    messageProps.set(props.message.id, [...(messageProps.get(props.message.id) ?? []), props]);
    return <article className={`message ${props.message.role}`} data-message-id={props.message.id} />;
  },
}));

vi.mock("../transcript/runTimeline/RunTimeline", () => ({
  RunTimeline: ({ run }: RunTimelineProps) => <section className="run-timeline" data-run-id={run.id} />,
}));

beforeEach(() => messageProps.clear());

const props = workbenchProps;

const renderWorkbench = (fields: Partial<WorkbenchProps> = {}) => renderWithProviders(<Workbench {...props(fields)} />);
/** The transcript's items in order: messages by id, timelines by run. */
const transcriptOrder = () =>
  [...document.querySelectorAll(".transcript-item > *")].map(
    (item) => item.getAttribute("data-message-id") ?? (item.getAttribute("data-run-id") ? `run:${item.getAttribute("data-run-id")}` : item.className),
  );

describe("the transcript", () => {
  it("puts a run's timeline after its trigger message with its answers after it, orphaned timelines last", () => {
    const open: ConversationDetail = detail(conversation("c1"), {
      messages: [message("u1", "user", { run_id: "r1" }), message("a1", "assistant", { run_id: "r1" }), message("u2", "user"), message("a9", "assistant", { run_id: "r9" })],
      runs: [
        runOf("r9", "failed", { sequence: 3, trigger_message_id: "gone" }),
        runOf("r1", "succeeded", { sequence: 1, trigger_message_id: "u1", side_effect_event_count: 1 }),
      ],
    });
    renderWorkbench({ detail: open });
    expect(transcriptOrder()).toEqual(["u1", "run:r1", "a1", "u2", "a9", "run:r9"]);
  });

  it("shows a placeholder timeline while the conversation runs with no run loaded", () => {
    const open = detail(conversation("c1", { active_run_status: "queued" }), { messages: [message("u1", "user")] });
    renderWorkbench({ detail: open, isRunning: true, activeRunId: "r5" });
    expect(transcriptOrder()).toEqual(["u1", "run:r5"]);
  });

  it("shows the activity line while the conversation runs with no run to show", () => {
    const open = detail(conversation("c1", { active_run_status: "resuming" }), { messages: [message("u1", "user")] });
    renderWorkbench({ detail: open, isRunning: true });
    expect(transcriptOrder()).toEqual(["u1", "run-activity-indicator"]);
    expect(screen.getByRole("status").textContent).toBe("[[chat.runActive]][[chat.resumingApproval]]");
  });

  it("shows the activity line while the active run is not loaded yet, whatever older runs are shown", () => {
    const open = detail(conversation("c1", { active_run_status: "running" }), {
      messages: [message("u1", "user", { run_id: "r1" }), message("a1", "assistant", { run_id: "r1" }), message("u2", "user")],
      runs: [runOf("r1", "succeeded", { sequence: 1, trigger_message_id: "u1", side_effect_event_count: 3 })],
    });
    renderWorkbench({ detail: open, isRunning: true, activeRunId: "r2" });
    expect(transcriptOrder()).toEqual(["u1", "run:r1", "a1", "u2", "run-activity-indicator"]);
    expect(screen.getByRole("status").textContent).toBe("[[chat.runActive]][[chat.modelResponding]]");
  });

  it.each([
    // The run's earlier answer was stored before; the streamed one is its last.
    ["after an earlier answer of its run", ["a0", "stream-r1"], ["a0", "a1"], { a1: "stream-r1", a0: "a0" }],
    // The run answered before and after a tool call: the stored answers are two, and the streamed text held both.
    ["that the run stored as two answers", ["stream-r1"], ["a1", "a2"], { a1: "stream-r1" }],
  ])("keeps the streamed answer's item for the stored answer that takes its place, %s", (_, streamedIds, storedIds, kept: Record<string, string>) => {
    const answers = (ids: string[], state: "streaming" | "complete") => ids.map((id) => message(id, "assistant", { run_id: "r1", state: id.startsWith("stream-") ? state : "complete" }));
    const streaming: ConversationDetail = detail(conversation("c1", { active_run_status: "running" }), {
      messages: [message("u1", "user", { run_id: "r1" }), ...answers(streamedIds, "streaming")],
      runs: [runOf("r1", "running", { sequence: 1, trigger_message_id: "u1" })],
    });
    const view = renderWorkbench({ detail: streaming, isRunning: true, activeRunId: "r1" });
    const itemOf = (id: string) => document.querySelector(`[data-message-id="${id}"]`)!.closest(".transcript-item");
    const before = new Map(streamedIds.map((id) => [id, itemOf(id)]));
    const stored = detail(conversation("c1"), {
      messages: [message("u1", "user", { run_id: "r1" }), ...answers(storedIds, "complete")],
      runs: [runOf("r1", "succeeded", { sequence: 1, trigger_message_id: "u1" })],
    });
    view.rerender(<Workbench {...props({ detail: stored })} />);
    expect(transcriptOrder()).toEqual(["u1", ...storedIds]);
    for (const [id, was] of Object.entries(kept)) expect(itemOf(id)).toBe(before.get(was));
    // No other item is one of those shown before.
    const others = storedIds.filter((id) => !(id in kept)).map(itemOf);
    for (const item of others) expect([...before.values()]).not.toContain(item);
  });

  it("shows the start text without messages", () => {
    renderWorkbench({ detail: detail(conversation("c1")) });
    expect(transcriptOrder()).toEqual(["start-copy"]);
  });
});

describe("the header", () => {
  it.each([
    [
      "closed preview, expanded sidebar",
      { previewOpen: false, sidebarCollapsed: false },
      ["[[chat.conversationAttachments]]", "[[chat.openPreview]]"],
      [["[[chat.openPreview]]", "false"]],
    ],
    [
      "open, maximized preview and a collapsed sidebar",
      { previewOpen: true, previewMaximized: true, sidebarCollapsed: true },
      ["[[chat.expandSidebar]]", "[[chat.conversationAttachments]]", "[[chat.restorePreviewSize]]", "[[chat.closePreview]]"],
      [
        ["[[chat.restorePreviewSize]]", "true"],
        ["[[chat.closePreview]]", "true"],
      ],
    ],
  ])("with %s", (_, layout, buttons, pressed) => {
    renderWorkbench({ ...layout, detail: detail(conversation("c1", { title: "Harbour" })), imBindings: [{} as never] });
    const header = document.querySelector(".conversation-header")!;
    expect(header.classList.contains("sidebar-collapsed")).toBe(layout.sidebarCollapsed);
    expect(header.querySelector(".eyebrow")!.textContent).toBe("Atlas");
    expect(header.querySelector("h1")!.textContent).toBe("Harbour");
    const im = header.querySelector(".conversation-im-toggle")!;
    expect([im.classList.contains("has-bindings"), im.getAttribute("aria-expanded"), im.getAttribute("aria-label")]).toEqual([true, "false", "[[chat.imExpandBindings]]"]);
    const actions = [...header.querySelectorAll("button:not(.conversation-im-toggle)")];
    expect(actions.map((button) => button.getAttribute("aria-label"))).toEqual(buttons);
    expect(actions.filter((button) => button.hasAttribute("aria-pressed")).map((button) => [button.getAttribute("aria-label"), button.getAttribute("aria-pressed")])).toEqual(pressed);
  });

  it("heads the conversation with its title as stored, the runtime's default title too, in Chinese", () => {
    const chinese = createI18nValue("zh-CN", "zh-CN", () => {});
    renderWithProviders(<Workbench {...props({ detail: detail(conversation("c1", { title: "New chat" })) })} />, { i18n: chinese });
    expect(document.querySelector(".conversation-header h1")!.textContent).toBe("New chat");
  });

  it("shows a title longer than its line as the line's worth of it, with its stacked marks capped", () => {
    const title = `A${"\u0301".repeat(600)}${"B".repeat(900)}`;
    renderWorkbench({ detail: detail(conversation("c1", { title })) });
    const shown = document.querySelector(".conversation-header h1")!.textContent!;
    expect(shown).toBe(`A${"\u0301".repeat(marksPerLetter)}${"B".repeat(longestShownTitle - 1 - marksPerLetter)}…`);
  });

  it("marks an archived conversation", () => {
    renderWorkbench({ detail: detail(conversation("c1", { lifecycle_state: "archived" })) });
    expect(screen.getAllByRole("status").map((element) => element.textContent)).toEqual(["[[chat.archivedNotice]]"]);
  });

  it("names the local workspace and workspace chats without a project or conversation", () => {
    renderWorkbench({ project: null });
    expect(document.querySelector(".conversation-title")!.textContent).toBe("[[chat.localWorkspace]][[chat.workspaceChats]]");
    expect(document.querySelector(".conversation-im-toggle")).toBeNull();
    expect(screen.getByRole("button", { name: "[[chat.createOrOpenProject]]" })).toBeInTheDocument();
  });
});

describe("the Workbench", () => {
  it("tells the shell the attachments dialog is closed when it unmounts", () => {
    const onAttachmentsOpenChange = vi.fn();
    const view = renderWorkbench({ detail: detail(conversation("c1")), onAttachmentsOpenChange });
    expect(onAttachmentsOpenChange).not.toHaveBeenCalled();
    view.unmount();
    expect(onAttachmentsOpenChange.mock.calls).toEqual([[false]]);
  });

  it("closes the attachments dialog when the conversation changes, so it stays closed on coming back", () => {
    const onAttachmentsOpenChange = vi.fn();
    const first = detail(conversation("c1"));
    const view = renderWorkbench({ detail: first, onAttachmentsOpenChange });
    act(() => screen.getByRole("button", { name: "[[chat.conversationAttachments]]" }).click());
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    view.rerender(<Workbench {...props({ detail: detail(conversation("c2")), onAttachmentsOpenChange })} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    view.rerender(<Workbench {...props({ detail: first, onAttachmentsOpenChange })} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(onAttachmentsOpenChange.mock.calls).toEqual([[true], [false]]);
  });

  it("sends an edited message as the text alone, without references or attachments", async () => {
    const onSend = vi.fn(async () => {});
    renderWorkbench({ detail: detail(conversation("c1"), { messages: [message("u1", "user")] }), composerProps: composerProps({ onSend }) });
    await act(() => messageProps.get("u1")!.at(-1)!.onSubmitEdit!("edited text"));
    expect(onSend.mock.calls).toEqual([["edited text"]]);
  });

  it("keeps each message's edit handlers across renders, and makes new ones for another conversation", () => {
    const open = detail(conversation("c1"), { messages: [message("u1", "user")] });
    const first = props({ detail: open });
    const view = renderWithProviders(<Workbench {...first} />);
    view.rerender(<Workbench {...first} detail={{ ...open, messages: [...open.messages] }} previewOpen />);
    const [before, after] = messageProps.get("u1")!;
    expect(after!.onStartEdit).toBe(before!.onStartEdit);
    expect(after!.onSubmitEdit).toBe(before!.onSubmitEdit);
    expect(after!.editable).toBe(true);

    view.rerender(<Workbench {...first} detail={detail(conversation("c2"), { messages: [message("u1", "user")] })} />);
    expect(messageProps.get("u1")!.at(-1)!.onStartEdit).not.toBe(before!.onStartEdit);
  });
});
