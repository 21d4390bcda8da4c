import { act } from "@testing-library/react";
import { useDeferredValue } from "react";
import type { Approval, ConversationDetail, Run, SendMessageResponse } from "../../foundation/runtime";
import { approval, conversation, detail } from "../../foundation/workspace/testing/workspaceFixtures";
import { message, runOf } from "./testing/runFixtures";
import { runControllerHarness } from "./testing/runControllerHarness";
import { SendNotPossibleError } from "./useRunController";
import type { HandlerDeps } from "../conversationHandlers/handlerDeps";
import { createSelectedConversationReload } from "../conversationHandlers/reloadSelectedConversation";

const now = 1_700_000_000_000;
const running = (fields: Partial<Run> = {}) => runOf("r1", "running", { trigger_message_id: "u1", ...fields });
const chatWith = (runs: Run[], fields: Partial<ConversationDetail> = {}, id = "c1"): ConversationDetail =>
  detail(conversation(id, { active_run_status: runs[0]?.status ?? null }), {
    messages: [message("u1", "user", { run_id: runs.at(-1)?.id ?? null })],
    runs,
    ...fields,
  });
const answerOf = (state: { conversation: ConversationDetail | null }, runId = "r1") =>
  state.conversation?.messages.filter((entry) => entry.role === "assistant" && entry.run_id === runId).map((entry) => entry.content);
const flatApproval = (status: Approval["status"]) => ({ approval_id: "ap-r1", action_kind: "tool_call", status, run_id: "r1" });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(now);
});
afterEach(() => vi.useRealTimers());

/** A controller watching r1 of the open conversation c1. */
async function watching(server?: ConversationDetail, observe?: Parameters<typeof runControllerHarness>[0]["observe"]) {
  const harness = runControllerHarness({ detail: chatWith([running()]), server, observe });
  act(() => harness.controller().ensureRunWatched("c1", harness.state().conversation!.runs));
  await harness.advance();
  return harness;
}

describe("the watch", () => {
  it("shows each delta once when the stream replays sequences, and ignores sequence 0", async () => {
    const h = await watching();
    h.emit("r1", "assistant_delta", 0, { text: "never " });
    h.emit("r1", "assistant_delta", 1, { text: "Hello" });
    h.emit("r1", "assistant_delta", 2, { text: " world" });
    h.emit("r1", "assistant_delta", 1, { text: "Hello" });
    h.emit("r1", "assistant_delta", 2, { text: " world" });
    h.emit("r1", "assistant_delta", 3, { text: "!" });
    expect(answerOf(h.state())).toEqual(["Hello world!"]);
    expect(h.state().conversation!.messages.map((entry) => entry.id)).toEqual(["u1", "stream-r1"]);
  });

  it("renders the answer's growth as an update that gives way to input and frames, not one that holds the page", async () => {
    // A deferred value is the value itself only in a render that is not urgent: one that React renders in
    // slices, giving way to input and frames between them.
    const renders: { shown: string[] | undefined; urgent: boolean }[] = [];
    const h = await watching(undefined, (store) => {
      const deferred = useDeferredValue(store.state);
      renders.push({ shown: answerOf(store.state), urgent: deferred !== store.state });
    });
    for (const [sequence, text, shown] of [[1, "Hello", "Hello"], [2, " world", "Hello world"]] as const) {
      h.emit("r1", "assistant_delta", sequence, { text });
      expect(renders.find((render) => render.shown?.[0] === shown)).toEqual({ shown: [shown], urgent: false });
    }
  });

  it("holds back deltas while an approval of the run is pending and shows them whole after the decision", async () => {
    const h = await watching();
    h.emit("r1", "assistant_delta", 1, { text: "A" });
    h.server.detail = chatWith([running({ status: "waiting_approval" })], { approvals: [approval("r1")] });
    h.emit("r1", "approval_required", 2, flatApproval("pending"));
    await h.advance();
    h.emit("r1", "assistant_delta", 3, { text: "B" });
    expect(h.state().conversation!.approvals.map((entry) => entry.status)).toEqual(["pending"]);
    expect(answerOf(h.state())).toEqual([]);

    h.server.detail = chatWith([running()], { approvals: [approval("r1", "approved")] });
    act(() => void h.controller().applyApprovalUpdate("c1", approval("r1", "approved")));
    h.emit("r1", "assistant_delta", 4, { text: "C" });
    expect(answerOf(h.state())).toEqual(["ABC"]);
  });

  it("raises the workspace revision for a tool result without a detail or with a writing one, not for a read or search", async () => {
    const h = await watching();
    const revision = () => h.state().workspaceRevision;
    const before = revision();
    h.emit("r1", "tool.completed", 1, { detail: { kind: "read", path: "a.md" } });
    h.emit("r1", "tool.completed", 2, { detail: { kind: "search", pattern: "x" } });
    expect(revision()).toBe(before);
    h.emit("r1", "tool.completed", 3, {});
    expect(revision()).toBe(before + 1);
    h.emit("r1", "tool.completed", 4, { detail: { kind: "write", path: "a.md", added: [] } });
    expect(revision()).toBe(before + 2);
  });

  it("starts no watch for a queued reply; the running run's finish step watches it", async () => {
    const h = await watching();
    const queued = runOf("r2", "queued", { sequence: 2, trigger_message_id: "u2" });
    h.client.send.mockResolvedValueOnce({ message: message("u2", "user", { run_id: "r2" }), run: queued, queued: true });
    await act(() => h.controller().send("next"));
    expect(h.sources.map((source) => source.url)).toEqual(["r1"]);
    expect(h.state().conversation!.runs.map((run) => run.id)).toEqual(["r2", "r1"]);

    h.server.detail = chatWith([{ ...queued, status: "running" }, running({ status: "succeeded" })]);
    h.emit("r1", "completed", 1);
    await h.advance();
    expect(h.sources.map((source) => source.url)).toEqual(["r1", "r2"]);
    expect([...h.refs.watchedRunIdsRef.current]).toEqual(["r2"]);
    expect(h.state().activeRunIdsByConversation.get("c1")).toBe("r2");
  });

  it("marks a run that ends in another conversation as not running and refreshes its list, without touching the open detail", async () => {
    const h = await watching(chatWith([running({ status: "succeeded" })]));
    const other = chatWith([], {}, "c2");
    h.refs.selectedConversationIdRef.current = "c2";
    h.dispatch({ type: "SET_CONVERSATION", value: other });
    h.emit("r1", "completed", 1);
    await h.advance();
    expect(h.state().runningConversationIds.has("c1")).toBe(false);
    expect(h.refreshConversationList).toHaveBeenCalledWith("p1");
    expect(h.state().conversation).toBe(other);
  });

  it("does not watch the same run again when it still looks active after its terminal event", async () => {
    const h = await watching();
    h.emit("r1", "completed", 1);
    await h.advance(5000);
    expect(h.sources).toHaveLength(1);
    expect(h.state().runningConversationIds.has("c1")).toBe(false);
    expect(h.state().conversation!.runs[0]!.status).toBe("succeeded");
  });

  it("watches a run that is still active after its stream ended again after 750 ms, from an empty text", async () => {
    const h = await watching();
    h.emit("r1", "assistant_delta", 1, { text: "Hello" });
    h.emit("r1", "assistant_delta", 2, { text: " world" });
    h.drop("r1");
    await h.advance(749);
    expect(h.sources).toHaveLength(1);
    await h.advance(1);
    expect(h.sources).toHaveLength(2);
    expect(h.state().runningConversationIds.has("c1")).toBe(true);

    h.emit("r1", "assistant_delta", 1, { text: "Hello" });
    expect(answerOf(h.state())).toEqual(["Hello world"]);
    h.emit("r1", "assistant_delta", 2, { text: " world" });
    h.emit("r1", "assistant_delta", 3, { text: " again" });
    expect(answerOf(h.state())).toEqual(["Hello world again"]);
  });

  it.each([
    ["a network failure is retried after 750 ms", new TypeError("Failed to fetch"), 2, null, true],
    ["any other failure is the notice", new Error("Conversation not found"), 1, "The run finished, but the chat could not be refreshed: Conversation not found", false],
  ])("when the reload after a dropped stream fails, %s", async (_, failure, streams, notice, running) => {
    const h = await watching();
    h.client.conversation.mockRejectedValueOnce(failure);
    h.drop("r1");
    await h.advance(750);
    expect(h.sources).toHaveLength(streams);
    expect(h.state().notice).toBe(notice);
    expect(h.state().runningConversationIds.has("c1")).toBe(running);
  });
});

describe("approvals", () => {
  it("discards a reload that started before a newer approval update", async () => {
    const h = await watching();
    const reads: ((value: ConversationDetail) => void)[] = [];
    h.client.conversation.mockImplementation(() => new Promise((resolve) => reads.push(resolve)));
    h.emit("r1", "approval_required", 1, flatApproval("pending"));
    await h.advance();
    expect(reads.length).toBeGreaterThan(0);
    act(() => void h.controller().applyApprovalUpdate("c1", approval("r1", "approved")));
    const stale = chatWith([running({ status: "waiting_approval" })], { approvals: [approval("r1")] });
    for (const read of reads) read(structuredClone(stale));
    await h.advance();
    expect(h.state().conversation!.approvals.map((entry) => entry.status)).toEqual(["approved"]);
  });

  it("polls every 1000 ms while the approval is pending and stops for good once nothing is", async () => {
    const h = await watching(chatWith([running({ status: "waiting_approval" })], { approvals: [approval("r1")] }));
    h.emit("r1", "approval_required", 1, flatApproval("pending"));
    await h.advance();
    const reads = () => h.client.conversation.mock.calls.length;
    const atStart = reads();
    await h.advance(999);
    expect(reads()).toBe(atStart);
    await h.advance(1);
    expect(reads()).toBe(atStart + 1);

    h.server.detail = chatWith([running()], { approvals: [approval("r1", "approved")] });
    await h.advance(1000);
    expect(reads()).toBe(atStart + 2);
    expect(h.state().conversation!.approvals[0]!.status).toBe("approved");
    await h.advance(5000);
    expect(reads()).toBe(atStart + 2);
    // A further request of the same watch syncs once but starts no poll.
    h.emit("r1", "approval_required", 2, flatApproval("pending"));
    await h.advance(5000);
    expect(reads()).toBe(atStart + 3);
  });

  it("refuses an approval event of another run with the notice", async () => {
    const h = await watching();
    h.emit("r1", "approval_required", 1, { ...flatApproval("pending"), run_id: "r9" });
    expect(h.state().notice).toBe("Received an invalid approval event. Refresh the chat before deciding.");
    expect(h.state().conversation!.approvals).toEqual([]);
    await h.advance();
  });
});

describe("cancel", () => {
  async function cancelling(server: ConversationDetail, cancel: () => Promise<unknown>) {
    const h = await watching(server);
    h.client.cancel.mockImplementation(cancel);
    h.hook.rerender({ activeRunId: "r1", cancelling: false, archived: false });
    let done!: Promise<void>;
    act(() => void (done = h.controller().cancel()));
    await h.advance();
    expect(h.state().cancellingRunIds.has("r1")).toBe(true);
    // Another stop begins meanwhile: the end of this one must leave it in place.
    h.dispatch({ type: "SET", key: "cancellingRunIds", value: new Set(["r1", "r7"]) });
    await h.advance(8000);
    await done;
    return h;
  }
  const never = () => new Promise(() => {});

  it.each([
    ["a stop that takes 8000 ms", never],
    // The request's own time limit was set just before the stop's and fires first.
    ["the request's own timeout", () => new Promise((_, reject) => setTimeout(() => reject(new DOMException("signal timed out", "TimeoutError")), 7999))],
  ])("tells that the stop did not finish after %s", async (_, cancel) => {
    const h = await cancelling(chatWith([running()]), cancel);
    expect(h.state().notice).toBe("Stop did not finish. You can try again.");
    expect([...h.state().cancellingRunIds]).toEqual(["r7"]);
  });

  it("shows no notice when the run ended before the stop answered", async () => {
    const h = await cancelling(chatWith([running({ status: "succeeded" })]), never);
    expect(h.state().notice).toBeNull();
    expect([...h.state().cancellingRunIds]).toEqual(["r7"]);
    expect(h.state().runningConversationIds.has("c1")).toBe(false);
  });

  it("changes nothing when its reload fails after the controller unmounted", async () => {
    const h = await watching();
    h.emit("r1", "assistant_delta", 1, { text: "partial" });
    h.client.cancel.mockResolvedValueOnce({});
    let failLoad!: (error: Error) => void;
    h.client.conversation.mockImplementationOnce(() => new Promise((_, reject) => (failLoad = reject)));
    h.hook.rerender({ activeRunId: "r1", cancelling: false, archived: false });
    let done!: Promise<void>;
    act(() => void (done = h.controller().cancel()));
    await h.advance();
    expect(h.client.conversation).toHaveBeenCalled();
    const before = h.state();
    h.hook.unmount();
    failLoad(new TypeError("Failed to fetch"));
    await h.advance();
    await done;
    expect(h.state()).toBe(before);
    expect(before.conversation!.messages.at(-1)?.state).toBe("streaming");
  });
});

describe("send", () => {
  const reply = (fields: Partial<SendMessageResponse> = {}): SendMessageResponse => ({
    message: message("u2", "user", { run_id: "r2", content: "hi" }),
    run: runOf("r2", "queued", { sequence: 2, trigger_message_id: "u2" }),
    queued: true,
    ...fields,
  });

  it("shows the message at once and replaces it in place by the runtime's", async () => {
    const h = runControllerHarness({ detail: chatWith([]) });
    let answer!: (value: SendMessageResponse) => void;
    h.client.send.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    let sent!: Promise<void>;
    act(() => void (sent = h.controller().send("  hi  ")));
    expect(h.state().conversation!.messages.map((entry) => [entry.id, entry.content])).toEqual([
      ["u1", "user u1"],
      [`temp-${now}`, "hi"],
    ]);
    expect(h.refs.shouldFollowTranscriptRef.current).toBe(true);
    h.dispatch({ type: "SET_CONVERSATION", value: null, transform: (open) => ({ ...open, messages: [...open.messages, message("x", "system")] }) });
    answer(reply());
    await h.advance();
    await sent;
    expect(h.state().conversation!.messages.map((entry) => entry.id)).toEqual(["u1", "u2", "x"]);
    expect(h.state().conversation!.conversation.active_run_status).toBe("queued");
    expect(h.refs.pendingConversationResultsRef.current.get("c1")?.map((entry) => entry.run.id)).toEqual(["r2"]);
    expect(h.client.send).toHaveBeenCalledWith("c1", "hi", [], [], undefined, undefined);
  });

  it.each([
    ["waits on an approval", "waiting_approval", "waiting_approval"],
    ["has ended", "succeeded", null],
  ])("keeps the status of a re-read that listed the run before the reply arrived: the run %s", async (_, listedStatus, expected) => {
    const h = runControllerHarness({ detail: chatWith([]) });
    h.dispatch({ type: "SET_CONVERSATIONS", value: [conversation("c1")] });
    let answer!: (value: SendMessageResponse) => void;
    h.client.send.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    let sent!: Promise<void>;
    act(() => void (sent = h.controller().send("hi")));
    // The runtime reports the change before it answers the send; the page reads the conversation again.
    const listed = runOf("r2", listedStatus, { sequence: 2, trigger_message_id: "u2" });
    h.server.detail = chatWith([listed], {
      messages: [message("u1", "user"), message("u2", "user", { run_id: "r2", content: "hi" })],
      approvals: listedStatus === "waiting_approval" ? [approval("r2")] : [],
    });
    const reload = createSelectedConversationReload({
      dispatch: h.hook.result.current.store.dispatch,
      client: h.client,
      actions: { refreshConversationList: h.refreshConversationList },
      runController: h.controller(),
      selectedConversationIdRef: h.refs.selectedConversationIdRef,
    } as unknown as HandlerDeps);
    await act(() => reload("c1"));
    expect(h.state().conversations[0]!.active_run_status).toBe(listedStatus);

    answer(reply({ run: runOf("r2", "running", { sequence: 2, trigger_message_id: "u2" }), queued: false }));
    await h.advance();
    await sent;
    expect(h.state().conversations[0]!.active_run_status).toBe(expected);
    expect(h.state().conversation!.conversation.active_run_status).toBe(expected);
    expect(h.state().conversation!.runs.map((run) => [run.id, run.status])).toEqual([["r2", listedStatus]]);
  });

  it.each([
    ["a reply without ids", () => Promise.resolve({ message: {}, run: {}, queued: false }), "The local Runtime returned an invalid message response. Restart the backend and try again."],
    ["a failed request", () => Promise.reject(new TypeError("Failed to fetch")), "Failed to fetch"],
  ])("removes the message and shows the notice for %s", async (_, answer, notice) => {
    const h = runControllerHarness({ detail: chatWith([]) });
    h.client.send.mockImplementationOnce(answer as never);
    await act(() => expect(h.controller().send("hi")).rejects.toThrow(notice));
    expect(h.state().conversation!.messages.map((entry) => entry.id)).toEqual(["u1"]);
    expect(h.state().notice).toBe(notice);
    expect(h.sources).toEqual([]);
  });

  it.each([
    ["while the conversation loads", (h: ReturnType<typeof runControllerHarness>) => h.dispatch({ type: "SET", key: "isLoadingConversation", value: true })],
    ["in an archived conversation", (h: ReturnType<typeof runControllerHarness>) => h.hook.rerender({ activeRunId: null, cancelling: false, archived: true })],
    ["without an open conversation", (h: ReturnType<typeof runControllerHarness>) => h.dispatch({ type: "SET_CONVERSATION", value: null })],
    ["after the controller unmounted", (h: ReturnType<typeof runControllerHarness>) => h.hook.unmount()],
  ])("rejects and posts nothing %s", async (_, prepare) => {
    const h = runControllerHarness({ detail: chatWith([]) });
    prepare(h);
    const before = h.state().conversation;
    await expect(h.controller().send("keep this draft")).rejects.toBeInstanceOf(SendNotPossibleError);
    expect(h.client.send).not.toHaveBeenCalled();
    expect(h.state().conversation).toBe(before);
    expect(h.state().notice).toBeNull();
  });

  it("resolves a blank send without attachments and posts nothing", async () => {
    const h = runControllerHarness({ detail: chatWith([]) });
    await expect(h.controller().send("   ")).resolves.toBeUndefined();
    expect(h.client.send).not.toHaveBeenCalled();
  });
});

describe("unmount", () => {
  it("closes every stream and clears every timer and the shared bookkeeping", async () => {
    const h = await watching(chatWith([running({ status: "waiting_approval" })], { approvals: [approval("r1")] }));
    act(() => h.controller().ensureRunWatched("c2", [runOf("r5", "running")]));
    h.emit("r1", "approval_required", 1, flatApproval("pending"));
    await h.advance();
    h.refs.pendingConversationResultsRef.current.set("c1", []);
    expect(vi.getTimerCount()).toBe(1);
    h.hook.unmount();
    expect(h.sources.map((source) => source.closeCalls)).toEqual([1, 1]);
    expect(vi.getTimerCount()).toBe(0);
    expect(h.refs.watchedRunIdsRef.current.size).toBe(0);
    expect(h.refs.pendingConversationResultsRef.current.size).toBe(0);
  });
});
