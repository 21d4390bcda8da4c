// The tree of a finished chat message's markdown, as `MarkdownContent` shows it: kept in the cache.
import type { ReactElement } from "react";
import { messageMarkdownCache } from "./markdownCache";
import { chatMarkdownOptions } from "./markdownSettings";

export function renderFinishedMarkdown(text: string): ReactElement {
  return messageMarkdownCache.render(text, chatMarkdownOptions);
}

export function hasFinishedMarkdown(text: string): boolean {
  return messageMarkdownCache.has(text, chatMarkdownOptions);
}
