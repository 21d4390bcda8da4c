// What showing a message costs most, done ahead: its answer's markdown parsed into the cache, so that
// mounting its view later (scrolled into a windowed transcript) does not wait for it.
import type { Message } from "../../foundation/runtime";
import { hasFinishedMarkdown, prepareFinishedMarkdown } from "../markdown/finishedMarkdown";
import { assistantDisplayText, isStreaming } from "./displayText";

type PreparedMessage = Pick<Message, "role" | "content" | "state">;

export function prepareMessage(message: PreparedMessage): void {
  if (message.role !== "assistant" || isStreaming(message)) return;
  const text = assistantDisplayText(message);
  if (text && !hasFinishedMarkdown(text)) prepareFinishedMarkdown(text);
}
