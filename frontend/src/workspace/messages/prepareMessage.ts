// What showing a message costs most, done ahead: its answer's markdown rendered into the cache, so that
// mounting its view later (scrolled into a windowed transcript) does not parse it.
import type { Message } from "../../foundation/runtime";
import { hasFinishedMarkdown, renderFinishedMarkdown } from "../markdown/finishedMarkdown";
import { assistantDisplayText, isStreaming } from "./displayText";

type PreparedMessage = Pick<Message, "role" | "content" | "state">;

// A message's shown text by the message itself (a changed message is a new object), so that asking again
// for one already prepared costs two lookups, not a pass over its text.
const shownTexts = new WeakMap<PreparedMessage, string>();

export function prepareMessage(message: PreparedMessage): void {
  if (message.role !== "assistant" || isStreaming(message)) return;
  let text = shownTexts.get(message);
  if (text === undefined) {
    text = assistantDisplayText(message);
    shownTexts.set(message, text);
  }
  if (text && !hasFinishedMarkdown(text)) renderFinishedMarkdown(text);
}
