// Where a growing markdown text has blocks that no appended text can change any more, as the parser reads
// them: every top-level block of the lines written whole but the last, which the lines after it may still
// change (a list goes on after a blank line, a paragraph becomes a heading or a table's head), and a fenced
// code block or display formula once its closing line is whole. The line still being written is not read.
import { startsWithText } from "../../../foundation/text/startsWithText";
import { BlockScanner, type BlockRegion, type LineStarts } from "./blockStructure";
import { markdownSyntax } from "./markdownSyntax";

export const isBlank = (line: string) => line.trim() === "";

/** Tokens between blocks, which begin none. */
const between = new Set(["lineEnding", "lineEndingBlank", "linePrefix", "whitespace", "listItemIndent", "blockQuotePrefix", "gfmFootnoteDefinitionIndent"]);
const fences: Record<string, string> = { codeFenced: "codeFencedFence", mathFlow: "mathFlowFence" };

/** Small stretches: a streaming answer's block pass reads its tail again at each delta. */
const streamingStretch = { width: 2048, lines: 64 };

/** The starts of a region's top-level blocks, and the end of the last when it is a fence closed in it. */
function readRegion(region: BlockRegion, lines: LineStarts, into: { starts: number[]; closedAt: number | null }): void {
  let fence: { type: string; closings: number; end: number } | null = null;
  into.closedAt = null;
  for (const token of region.tokens) {
    if (token.depth === 0 && !between.has(token.type) && token.type !== "content") {
      const at = lines.lineStart(token.start);
      if (into.starts.at(-1) !== at) into.starts.push(at);
      fence = token.type in fences ? { type: fences[token.type]!, closings: 0, end: token.end } : null;
    } else if (token.depth === 1 && token.parentType === "content" && (token.type === "definition" || token.type === "paragraph")) {
      const at = lines.lineStart(token.start);
      if (into.starts.at(-1) !== at) into.starts.push(at);
      fence = null;
    } else if (fence && token.depth === 1 && token.type === fence.type) {
      fence.closings += 1;
    }
  }
  if (fence && fence.closings === 2) into.closedAt = fence.end;
}

/**
 * `stableBlockEnds` of a text that grows, one call per length: what the block pass read for good is kept,
 * and only its tail is read again. A text that does not extend the one before is read from its start.
 */
export function createBlockEndScanner(dollars = true): (text: string) => number[] {
  const syntax = markdownSyntax(dollars ? "chat" : "document");
  let taken = "";
  let scanner = new BlockScanner(syntax, streamingStretch);
  /** The starts of the top-level blocks read for good. */
  let kept: number[] = [];
  return (text) => {
    if (!startsWithText(text, taken)) {
      scanner = new BlockScanner(syntax, streamingStretch);
      kept = [];
    }
    taken = text;
    scanner.extend(text, false);
    const read = { starts: kept, closedAt: null as number | null };
    for (;;) {
      const { region, waiting } = scanner.step();
      if (region) readRegion(region, scanner.lines, read);
      if (waiting) break;
    }
    const tail = { starts: [...kept], closedAt: null as number | null };
    const pending = scanner.pending();
    if (pending) readRegion(pending, scanner.lines, tail);
    const ends = tail.starts.slice(1);
    // A fence closed on a whole line ends its block whatever follows.
    const closed = tail.closedAt === null ? null : scanner.lines.nextLineStart(tail.closedAt, text.length);
    if (closed !== null && closed > (ends.at(-1) ?? 0) && closed <= scanner.lines.starts.at(-1)!) ends.push(closed);
    return ends;
  };
}

/** The offsets just past each block that can no longer change as text is appended, in order; `dollars` says
 * whether dollar signs fence display math. */
export function stableBlockEnds(text: string, dollars = true): number[] {
  return createBlockEndScanner(dollars)(text);
}
