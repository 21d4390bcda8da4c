import { currentActiveRun, currentActiveRunId } from "./currentActiveRun";
import { runTriggerMessageId } from "./runTrigger";
import { message, runOf } from "./testing/runFixtures";

describe("currentActiveRun", () => {
  it.each([
    ["an in-progress run before a newer queued one", [runOf("q", "queued"), runOf("w", "waiting_approval"), runOf("r", "running")], "w"],
    ["the newest queued run when none is in progress", [runOf("s", "succeeded"), runOf("q2", "queued"), runOf("q1", "queued")], "q2"],
    ["the newest of several in progress", [runOf("new", "resuming"), runOf("old", "running")], "new"],
    ["nothing when every run has ended", [runOf("s", "succeeded"), runOf("f", "failed"), runOf("i", "interrupted")], null],
    ["nothing without runs", [], null],
  ])("%s", (_, runs, expected) => {
    expect(currentActiveRun(runs)?.id ?? null).toBe(expected);
    expect(currentActiveRunId(runs)).toBe(expected);
  });
});

describe("runTriggerMessageId", () => {
  const run = runOf("r1", "running", { trigger_message_id: "recorded" });
  it.each([
    ["the last user message naming the run", [message("u1", "user", { run_id: "r1" }), message("u2", "user", { run_id: "r1" })], "u2"],
    ["not an assistant message naming it", [message("u1", "user", { run_id: "r1" }), message("a1", "assistant", { run_id: "r1" })], "u1"],
    ["the recorded trigger when no user message names it", [message("u1", "user", { run_id: "r2" })], "recorded"],
  ])("%s", (_, messages, expected) => {
    expect(runTriggerMessageId(run, messages)).toBe(expected);
  });
});
