import type { ConversationDetail, Message, Run } from "../../foundation/runtime";
import { approval, conversation, detail } from "../../foundation/workspace/testing/workspaceFixtures";
import { message, runOf } from "../runs/testing/runFixtures";
import { runActivityText } from "./RunActivityIndicator";
import { editableMessageId, groupRuns, isVisibleRun, liveRun, messageHistory, messageItemKeys, queueCount, waitingApprovals } from "./runGrouping";

const chat = (messages: Message[], runs: Run[] = [], status: string | null = null, fields: Partial<ConversationDetail> = {}) =>
  detail(conversation("c1", { active_run_status: status }), { messages, runs, ...fields });
const marker = "[[quillmere-image-attachment:0123456789abcdef0123456789abcdef0123]]";

describe("isVisibleRun", () => {
  it.each([
    ["an active run", runOf("r", "queued"), true],
    ["a failed run", runOf("r", "failed"), true],
    ["a succeeded run with an error message", runOf("r", "succeeded", { error_message: "partly" }), true],
    ["a succeeded run with side effects", runOf("r", "succeeded", { side_effect_event_count: 2 }), true],
    ["a succeeded run whose count is not a number", runOf("r", "succeeded", { side_effect_event_count: undefined as never }), true],
    ["a succeeded run without side effects", runOf("r", "succeeded"), false],
  ])("%s: %s", (_, run, expected) => {
    expect(isVisibleRun(run)).toBe(expected);
  });
});

describe("groupRuns", () => {
  it("puts visible runs under their trigger in ascending sequence with their answers, the rest orphaned", () => {
    const runs = [
      runOf("r3", "running", { sequence: 3, trigger_message_id: "gone" }),
      runOf("r2", "failed", { sequence: 2, trigger_message_id: "u1" }),
      runOf("r1", "succeeded", { sequence: 1, trigger_message_id: "u1", side_effect_event_count: 1 }),
      runOf("r0", "succeeded", { sequence: 0, trigger_message_id: "u1" }),
    ];
    const grouping = groupRuns(chat([message("u1", "user"), message("a1", "assistant", { run_id: "r1" }), message("a0", "assistant", { run_id: "r0" })], runs));
    expect(grouping.byMessage.get("u1")!.map(({ run, answers }) => [run.id, answers.map((answer) => answer.id)])).toEqual([
      ["r1", ["a1"]],
      ["r2", []],
    ]);
    expect(grouping.orphaned.map((run) => run.id)).toEqual(["r3"]);
    expect([...grouping.owned]).toEqual(["a1"]);
  });
});

describe("liveRun", () => {
  const user = message("u7", "user");
  it.each([
    ["the active run record while it is active", chat([user], [runOf("r1", "running")], "running"), "r1", true, { id: "r1", status: "running" }],
    ["the newest run with the conversation's status while running with no active run known", chat([user], [runOf("r1", "succeeded", { sequence: 4 }), runOf("r0", "failed", { sequence: 2 })], "resolving"), null, true, { id: "r1", status: "resolving" }],
    ["nothing while the active run is not loaded yet and older runs are", chat([user], [runOf("r1", "succeeded", { sequence: 4, side_effect_event_count: 2 })], "running"), "r9", true, null],
    [
      "a placeholder for a run not yet loaded",
      chat([user], [], null),
      "r9",
      true,
      { id: "r9", status: "running", trigger_message_id: "u7", sequence: 1, side_effect_event_count: 0, capability_summary: null },
    ],
    ["the active record, or nothing, while not running", chat([user], [runOf("r1", "succeeded")]), null, false, null],
  ])("%s", (_, open, activeRunId, isRunning, expected) => {
    const live = liveRun(open, activeRunId, isRunning);
    if (expected === null) expect(live).toBeNull();
    else expect(live).toMatchObject(expected);
  });
});

describe("derived values", () => {
  it("counts the user messages of queued runs, by run id or trigger", () => {
    const runs = [runOf("r3", "queued", { trigger_message_id: "u3" }), runOf("r2", "queued", { trigger_message_id: "x" }), runOf("r1", "running")];
    const messages = [message("u1", "user", { run_id: "r1" }), message("u2", "user", { run_id: "r2" }), message("u3", "user")];
    expect(queueCount(chat(messages, runs))).toBe(2);
  });

  it.each([
    ["the last user message of an idle conversation", chat([message("u1", "user"), message("u2", "user"), message("a", "assistant")]), false, "u2"],
    ["none while running", chat([message("u1", "user")]), true, null],
    ["none when archived", detail(conversation("c1", { lifecycle_state: "archived" }), { messages: [message("u1", "user")] }), false, null],
    ["none when its text is only attachment markers", chat([message("u1", "user", { content: ` ${marker} ` })]), false, null],
  ])("editable message: %s", (_, open, isRunning, expected) => {
    expect(editableMessageId(open, isRunning)).toBe(expected);
  });

  it("lists the user's texts newest first without markers or empty ones", () => {
    const messages = [message("u1", "user", { content: "first" }), message("a", "assistant"), message("u2", "user", { content: marker }), message("u3", "user", { content: `see ${marker}` })];
    expect(messageHistory(chat(messages))).toEqual(["see", "first"]);
  });

  it("gives a card to pending approvals of runs that wait", () => {
    const open = chat([], [runOf("r1", "waiting_approval"), runOf("r2", "running")], null, {
      approvals: [approval("r1"), approval("r2"), { ...approval("r1", "approved"), id: "old" }],
    });
    expect(waitingApprovals(open).map((entry) => entry.id)).toEqual(["ap-r1"]);
  });

  it.each([
    ["queued", "chat.queuedRuntime"],
    ["resolving", "chat.startingRuntime"],
    ["running", "chat.modelResponding"],
    ["waiting_approval", "chat.waitingApproval"],
    ["resuming", "chat.resumingApproval"],
    ["succeeded", "chat.runInProgress"],
    [null, "chat.runInProgress"],
  ])("runActivityText of %s", (status, key) => {
    expect(runActivityText(status)).toBe(key);
  });
});

describe("messageItemKeys", () => {
  const answer = (id: string, runId = "r1") => message(id, "assistant", { run_id: runId });
  /** The keys of `after`'s messages, once `before`'s were shown. */
  const keysAfter = (before: Message[], after: Message[]) => {
    const { holders } = messageItemKeys(before);
    const { keyOf } = messageItemKeys(after, holders);
    return after.map(keyOf);
  };

  it.each([
    ["a run's last answer holds its run's key, other messages their ids", [], [message("u1", "user"), answer("a1"), answer("a2"), answer("b1", "r2")], ["u1", "a1", "answer-of:r1", "answer-of:r2"]],
    ["the answer holding it keeps it when another follows", [answer("a1")], [answer("a1"), answer("a2")], ["answer-of:r1", "a2"]],
    ["the stored answer in the streamed one's place takes it over", [answer("a0"), answer("stream-r1")], [answer("a0"), answer("a1")], ["a0", "answer-of:r1"]],
    ["the first of two stored answers takes it over from the streamed one", [answer("stream-r1")], [answer("a1"), answer("a2")], ["answer-of:r1", "a2"]],
  ])("%s", (_, before, after, keys) => {
    expect(keysAfter(before, after)).toEqual(keys);
  });
});
