import { approval, conversation, detail } from "../../foundation/workspace/testing/workspaceFixtures";
import type { ConversationDetail, Message, Run } from "../../foundation/runtime";
import { mergePendingResults } from "./mergePendingResults";
import { keepUnchanged } from "./detailUpdates";
import { mergeRunAnswer } from "./mergeRunAnswer";
import { message, runOf } from "./testing/runFixtures";
import { upsertApproval } from "./upsertApproval";

const chat = (messages: Message[], runs: Run[] = [], id = "c1"): ConversationDetail => detail(conversation(id), { messages, runs });
const ids = (list: readonly { id: string }[]) => list.map((entry) => entry.id);

describe("mergePendingResults", () => {
  const loaded = chat([message("u1", "user")], [runOf("r1", "succeeded", { sequence: 1 })]);
  const result = (messageId: string, runId: string, sequence: number) => ({
    message: message(messageId, "user", { run_id: runId }),
    run: runOf(runId, "queued", { sequence }),
  });

  it("returns the very detail for an empty list and when nothing is missing", () => {
    expect(mergePendingResults(loaded, [])).toBe(loaded);
    expect(mergePendingResults(loaded, [{ message: loaded.messages[0]!, run: loaded.runs[0]! }])).toBe(loaded);
  });

  it("appends missing messages by run sequence and adds missing runs newest first", () => {
    const merged = mergePendingResults(loaded, [result("u3", "r3", 3), result("u2", "r2", 2)]);
    expect(ids(merged.messages)).toEqual(["u1", "u2", "u3"]);
    expect(ids(merged.runs)).toEqual(["r3", "r2", "r1"]);
  });

  it("adds only what is missing: a known message with a new run adds the run alone", () => {
    const merged = mergePendingResults(loaded, [{ message: loaded.messages[0]!, run: runOf("r2", "queued", { sequence: 2 }) }]);
    expect(ids(merged.messages)).toEqual(["u1"]);
    expect(ids(merged.runs)).toEqual(["r2", "r1"]);
  });
});

describe("mergeRunAnswer", () => {
  const runs = [runOf("r1", "succeeded", { trigger_message_id: "u1" })];
  const answer = (id: string, content: string, runId = "r1") => message(id, "assistant", { run_id: runId, content });

  it.each([
    ["another conversation", chat([message("u1", "user")], runs, "c2"), chat([answer("a1", "x")], runs), ["u1"]],
    ["no assistant message of the run in the fetched detail", chat([answer("a9", "y", "r9")], runs), chat([message("u1", "user")], runs), ["u1"]],
  ])("leaves the current detail as it is for %s", (_, fetched, current) => {
    expect(mergeRunAnswer(current, fetched, "r1")).toBe(current);
  });

  it.each([
    ["the streamed text when it is longer", "streamed longer", "short", "streamed longer"],
    ["the fetched text when it is longer", "short", "fetched longer", "fetched longer"],
    ["the fetched text on equal length", "aaaa", "bbbb", "bbbb"],
  ])("keeps %s", (_, streamed, fetched, expected) => {
    const current = chat([message("u1", "user"), answer("stream-r1", streamed)], runs);
    const merged = mergeRunAnswer(current, chat([answer("a1", fetched)], runs), "r1");
    expect(merged.messages.map((entry) => [entry.id, entry.content])).toEqual([
      ["u1", "user u1"],
      ["a1", expected],
    ]);
  });

  it.each([
    ["after the trigger message", runs, ["u1", "a1", "u2"]],
    ["at the end when the run is not in the current detail", [], ["u1", "u2", "a1"]],
    ["at the end when the trigger message is missing", [runOf("r1", "succeeded", { trigger_message_id: "gone" })], ["u1", "u2", "a1"]],
  ])("inserts a new answer %s", (_, currentRuns, expected) => {
    const current = chat([message("u1", "user"), message("u2", "user")], currentRuns);
    expect(ids(mergeRunAnswer(current, chat([answer("a1", "x")], runs), "r1").messages)).toEqual(expected);
  });

  it.each([
    ["the streamed answer", [answer("stream-r1", "s")], [["a1", "first"], ["a2", "second!"]]],
    // The streamed text is the whole run's: both answers, one after the other.
    ["the streamed text of both answers", [answer("stream-r1", "firstsecond!")], [["a1", "first"], ["a2", "second!"]]],
    ["both answers from an earlier reload", [answer("a1", "old"), answer("a2", "old")], [["a1", "first"], ["a2", "second!"]]],
    ["the first answer only, streamed on into the second", [answer("a1", "firstsecond")], [["a1", "first"], ["a2", "second!"]]],
    ["the second answer streamed beyond what is stored", [answer("a1", "first"), answer("a2", "second! and more")], [["a1", "first"], ["a2", "second! and more"]]],
    ["no answer yet", [], [["a1", "first"], ["a2", "second!"]]],
  ])("keeps each of two answers once, in order, after the trigger, when the open detail holds %s", (_, open, expected) => {
    const other = message("u2", "user");
    const current = chat([message("u1", "user"), ...open, other], runs);
    const merged = mergeRunAnswer(current, chat([message("u1", "user"), answer("a1", "first"), answer("a2", "second!")], runs), "r1");
    expect(merged.messages.map((entry) => [entry.id, entry.content])).toEqual([["u1", "user u1"], ...expected, ["u2", "user u2"]]);
    expect(merged.messages[3]).toBe(other);
  });
});

describe("keepUnchanged", () => {
  const runs = [runOf("r1", "running", { trigger_message_id: "u1" })];
  const answer = (id: string, content: string, state: Message["state"] = "streaming") => message(id, "assistant", { run_id: "r1", content, state });
  const streamed = answer("stream-r1", "The answer as streamed so far");

  it.each([
    ["keeps the streamed text of an answer that the read holds less of", [streamed], [answer("a1", "The answer as")], [["a1", "The answer as streamed so far"]]],
    ["keeps an answer streaming that the read holds none of yet", [streamed], [], [["stream-r1", "The answer as streamed so far"]]],
    ["takes the read's text once it holds the whole answer", [streamed], [answer("a1", "The answer as streamed so far, and its end", "complete")], [["a1", "The answer as streamed so far, and its end"]]],
    ["takes the read's text of an answer no longer streaming", [answer("a1", "The answer as shown", "complete")], [answer("a1", "The answer as stored", "complete")], [["a1", "The answer as stored"]]],
  ])("%s, in its place after its trigger", (_, open, read, expected) => {
    const current = chat([message("u1", "user"), ...open, message("u2", "user")], runs);
    const loaded = chat([message("u1", "user"), ...read, message("u2", "user")], runs);
    const kept = keepUnchanged(current, loaded).messages;
    expect(kept.map((entry) => [entry.id, entry.content])).toEqual([["u1", "user u1"], ...expected, ["u2", "user u2"]]);
    // The messages the read holds as they are shown stay the same objects.
    expect(kept[0]).toBe(current.messages[0]);
  });
});

describe("upsertApproval", () => {
  const first = approval("r1");
  const second = approval("r2");

  it.each([
    ["replaces the approval with its id in place", { ...second, status: "approved" as const }, ["ap-r1", "ap-r2"], "approved"],
    ["puts an unknown approval first", approval("r3"), ["ap-r3", "ap-r1", "ap-r2"], "pending"],
  ])("%s", (_, update, expectedIds, expectedStatus) => {
    const list = [first, second];
    const result = upsertApproval(list, update);
    expect(ids(result)).toEqual(expectedIds);
    expect(result.find((entry) => entry.id === update.id)?.status).toBe(expectedStatus);
    expect(list).toEqual([first, second]);
  });
});
