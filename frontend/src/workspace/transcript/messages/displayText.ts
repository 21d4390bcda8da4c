// The text of an assistant message as the transcript shows it.
import type { Message } from "../../../foundation/runtime";
import { cleanAnswerText, stripLeadingBlankLines } from "./thinkBlocks";
import { isJsonObject, isToolPayload } from "./toolPayload";

function outputStep(steps: unknown[]): string {
  for (const step of steps) {
    if (isJsonObject(step) && step.kind === "output" && typeof step.value === "string") return cleanAnswerText(step.value);
  }
  return "";
}

/**
 * The shown text of a finished content. A content beginning with "{" is hidden only when it is a tool
 * payload; while the message still streams, one that does not parse yet is hidden too, since the rest
 * of a payload may still be on its way.
 */
export function completeMessageText(content: string, streaming = false): string {
  const text = content.trimStart();
  if (!text.startsWith("{")) return cleanAnswerText(content);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return streaming ? "" : cleanAnswerText(content);
  }
  if (!isJsonObject(parsed)) return cleanAnswerText(content);
  if (isToolPayload(parsed)) return "";
  if (Array.isArray(parsed.steps)) return outputStep(parsed.steps);
  return stripLeadingBlankLines(content);
}

/** The first output step's kind, and after it the first value key with the opening quote of its string. (As
 * one expression with a lazy gap, every kind without a value after it scanned the rest of the text.) */
const outputKind = /"kind"\s*:\s*"output"/;
const valueStart = /"value"\s*:\s*"/g;
const simpleEscapes: Readonly<Record<string, string>> = {
  '"': '"',
  "\\": "\\",
  "/": "/",
  b: "\b",
  f: "\f",
  n: "\n",
  r: "\r",
  t: "\t",
};

/**
 * Decodes a JSON string body up to its closing quote or, for a string still arriving, as far as it is
 * complete: an unfinished or unknown escape ends the text decoded so far.
 */
function decodePartialJsonString(content: string, start: number): string {
  let decoded = "";
  for (let index = start; index < content.length; index++) {
    const character = content[index]!;
    if (character === '"') break;
    if (character !== "\\") {
      decoded += character;
      continue;
    }
    const escape = content[index + 1];
    if (escape === undefined) break;
    if (escape === "u") {
      const digits = content.slice(index + 2, index + 6);
      if (!/^[0-9a-f]{4}$/i.test(digits)) break;
      decoded += String.fromCharCode(parseInt(digits, 16));
      index += 5;
      continue;
    }
    const simple = simpleEscapes[escape];
    if (simple === undefined) break;
    decoded += simple;
    index += 1;
  }
  return decoded;
}

/** The output step's text of a steps object that is still streaming; empty when there is none yet. */
export function streamingOutputText(content: string): string {
  const kind = outputKind.exec(content);
  if (!kind) return "";
  valueStart.lastIndex = kind.index + kind[0].length;
  const value = valueStart.exec(content);
  if (!value) return "";
  return cleanAnswerText(decodePartialJsonString(content, value.index + value[0].length));
}

export function isStreaming(message: Pick<Message, "state">): boolean {
  return message.state === "streaming";
}

type ShownMessage = Pick<Message, "content" | "state">;

// By the message itself (a changed message is a new object): the view, its height guess and its preparation
// all ask for the same text, which is worked out once.
const shownTexts = new WeakMap<ShownMessage, string>();

export function assistantDisplayText(message: ShownMessage): string {
  let text = shownTexts.get(message);
  if (text === undefined) {
    // Only a content that begins as a steps object has an output step: any other is not searched for one at
    // each delta (an answer that quotes a step shows as it is, and a long one is not scanned again and again).
    const steps = isStreaming(message) && message.content.trimStart().startsWith("{");
    text = steps ? streamingOutputText(message.content) || completeMessageText(message.content, true) : completeMessageText(message.content, isStreaming(message));
    shownTexts.set(message, text);
  }
  return text;
}
