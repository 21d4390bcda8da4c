// Send results that a freshly loaded conversation may not hold yet.
import type { ConversationDetail, Message, Run } from "../../foundation/runtime";

/** What the runtime answered to one sent message. */
export interface PendingResult {
  message: Message;
  run: Run;
}

/** The detail with the messages and runs of `pending` that it lacks; the very same detail when it lacks none. */
export function mergePendingResults(detail: ConversationDetail, pending: readonly PendingResult[]): ConversationDetail {
  const messageIds = new Set(detail.messages.map((message) => message.id));
  const runIds = new Set(detail.runs.map((run) => run.id));
  const missingMessages = pending.filter((entry) => !messageIds.has(entry.message.id));
  const missingRuns = pending.filter((entry) => !runIds.has(entry.run.id)).map((entry) => entry.run);
  if (missingMessages.length === 0 && missingRuns.length === 0) return detail;
  return {
    ...detail,
    messages: [...detail.messages, ...missingMessages.sort((a, b) => a.run.sequence - b.run.sequence).map((entry) => entry.message)],
    runs: [...detail.runs, ...missingRuns].sort((a, b) => b.sequence - a.sequence),
  };
}
