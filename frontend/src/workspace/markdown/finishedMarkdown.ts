// A finished chat message's markdown, as `MarkdownContent` shows it: parsed ahead of being shown, and kept.
import { markdownParser } from "./markdownParser";

export function hasFinishedMarkdown(text: string): boolean {
  return markdownParser().known(text, "chat") !== undefined;
}

/** Has the text parsed and kept, ahead of its being shown; `ready` runs once it is. */
export function prepareFinishedMarkdown(text: string, ready: () => void = () => {}, ahead = true): () => void {
  return markdownParser().request(text, "chat", ready, ahead);
}
