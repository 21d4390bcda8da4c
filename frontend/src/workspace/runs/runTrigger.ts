// Where a run's answer belongs in the transcript: right after the user message that started it.
import type { Message, Run } from "../../foundation/runtime";

/** The last user message that names the run, else the message the runtime recorded as its trigger. */
export function runTriggerMessageId(run: Run, messages: readonly Message[]): string {
  const named = messages.findLast((message) => message.role === "user" && message.run_id === run.id);
  return named?.id ?? run.trigger_message_id;
}

/**
 * The messages with `message` inserted after the run's trigger message; at the end when the run is not
 * among `runs` or its trigger message is not among the messages.
 */
export function insertAfterTrigger(messages: readonly Message[], runs: readonly Run[], runId: string, message: Message): Message[] {
  const run = runs.find((entry) => entry.id === runId);
  const index = run ? messages.findIndex((entry) => entry.id === runTriggerMessageId(run, messages)) : -1;
  if (index < 0) return [...messages, message];
  return [...messages.slice(0, index + 1), message, ...messages.slice(index + 1)];
}
