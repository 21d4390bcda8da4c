// What parsing a markdown text gives, shared by the page and the worker that parses.
import type { MarkdownBound } from "./markdownBounds";
import type { MarkdownSegment } from "./segmentTree";

export type { MarkdownSegment } from "./segmentTree";

/** The renderer settings a text is parsed under: chat markdown (with math), and documents. */
export type MarkdownSettingsName = "chat" | "document";

/**
 * A text's tree in segments (a block of it past one of the bounds of what is formatted is a segment shown
 * as it is), or the word that the whole text is to be shown as plain text: it passed the bound of a text's
 * length, or it is one block that passed another bound (`bound`), or,
 * with none, its parsing failed.
 */
export type ParsedMarkdown = { kind: "tree"; segments: readonly MarkdownSegment[] } | { kind: "plain"; bound: MarkdownBound | null };

/** What the page asks of the worker: a text to parse (`ahead` of its being shown, or for showing now), a
 * request withdrawn, or a request prepared ahead now wanted for showing. */
export type ParseRequest =
  | { kind: "parse"; id: number; text: string; settings: MarkdownSettingsName; ahead: boolean }
  | { kind: "withdraw"; id: number }
  | { kind: "promote"; id: number };

/**
 * What the worker tells the page: that it has started and takes requests; which request it is parsing now
 * (said again at least every second while it parses, so that a worker that hangs can be told from one
 * that works); a request's result; a withdrawn request dropped before it was begun.
 */
export type ParseReport =
  | { kind: "ready" }
  | { kind: "working"; id: number }
  | { kind: "parsed"; id: number; parsed: ParsedMarkdown }
  | { kind: "dropped"; id: number };
