// A reloaded conversation's answer of one run, merged into the open detail without losing streamed text.
import type { ConversationDetail, Message } from "../../foundation/runtime";
import { insertAfterTrigger } from "./runTrigger";

const isAnswerOf = (runId: string) => (message: Message) => message.role === "assistant" && message.run_id === runId;

/**
 * Each fetched answer of the run takes its own slot: the open message of the same id, else the run's first
 * answer that no fetched answer names (the streamed one). Without a slot it goes after the run's answer
 * placed before it, or after the run's trigger message for the first. A run with several answers thus shows
 * each once, in order. Only the run's last answer keeps a longer text from its slot (the fetched one on
 * equal length): the streamed text is the whole run's, so in an earlier slot it holds the later answers too.
 */
export function mergeRunAnswer(current: ConversationDetail, fetched: ConversationDetail, runId: string): ConversationDetail {
  if (current.conversation.id !== fetched.conversation.id) return current;
  const answers = fetched.messages.filter(isAnswerOf(runId));
  if (answers.length === 0) return current;
  const fetchedIds = new Set(answers.map((answer) => answer.id));
  const placed = new Set<Message>();
  let messages = [...current.messages];
  let previous: Message | null = null;
  for (const [position, answer] of answers.entries()) {
    let index = messages.findIndex((message) => message.role === "assistant" && message.id === answer.id && !placed.has(message));
    if (index < 0) {
      index = messages.findIndex((message) => isAnswerOf(runId)(message) && !fetchedIds.has(message.id) && !placed.has(message));
    }
    const existing = messages[index];
    let merged = answer;
    if (existing) {
      const last = position === answers.length - 1;
      merged = last && existing.content.length > answer.content.length ? { ...answer, content: existing.content } : answer;
      messages[index] = merged;
    } else if (previous) {
      const after = messages.indexOf(previous);
      messages = [...messages.slice(0, after + 1), merged, ...messages.slice(after + 1)];
    } else {
      messages = insertAfterTrigger(messages, current.runs, runId, merged);
    }
    placed.add(merged);
    previous = merged;
  }
  return { ...current, messages };
}
