// A reloaded conversation's answer of one run, merged into the open detail without losing streamed text.
import type { ConversationDetail, Message } from "../../foundation/runtime";
import { insertAfterTrigger } from "./runTrigger";

const isAnswerOf = (runId: string) => (message: Message) => message.role === "assistant" && message.run_id === runId;

/**
 * Each fetched answer of the run takes the run's first answer slot, keeping the longer text of the two
 * (the fetched one on equal length); without a slot it goes after the run's trigger message.
 */
export function mergeRunAnswer(current: ConversationDetail, fetched: ConversationDetail, runId: string): ConversationDetail {
  if (current.conversation.id !== fetched.conversation.id) return current;
  const answers = fetched.messages.filter(isAnswerOf(runId));
  if (answers.length === 0) return current;
  let messages = [...current.messages];
  for (const answer of answers) {
    const index = messages.findIndex((message) => message.role === "assistant" && (message.id === answer.id || message.run_id === runId));
    const existing = messages[index];
    if (existing) {
      messages[index] = existing.content.length > answer.content.length ? { ...answer, content: existing.content } : answer;
    } else {
      messages = insertAfterTrigger(messages, current.runs, runId, answer);
    }
  }
  return { ...current, messages };
}
