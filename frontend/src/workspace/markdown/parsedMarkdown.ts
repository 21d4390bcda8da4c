// What parsing a markdown text gives, shared by the page and the worker that parses.
import type { MarkdownSegment } from "./segmentTree";

export type { MarkdownSegment } from "./segmentTree";

/**
 * The renderer settings a text is parsed under: chat markdown (with math), the parts of a long table or
 * list that a streaming answer renders group by group (its head, its rows, its items), and documents.
 */
export type MarkdownSettingsName = "chat" | "chat-head" | "chat-rows" | "chat-items" | "document";

/** A text's tree in segments, or the word that it is to be shown as plain text: it could not be parsed
 * within the time it may take, or its parsing failed. */
export type ParsedMarkdown = { kind: "tree"; segments: readonly MarkdownSegment[] } | { kind: "plain" };

/** A request to the worker, and its answer. */
export interface ParseRequest {
  id: number;
  text: string;
  settings: MarkdownSettingsName;
}
export interface ParseAnswer {
  id: number;
  parsed: ParsedMarkdown;
}
