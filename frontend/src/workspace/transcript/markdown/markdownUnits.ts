// The blocks whose bounds are counted apart (markdownBounds.ts): blocks that text after them cannot change
// (blockBoundaries.ts), cut further after a heading or a rule outside lists and quotes (nothing after one
// joins what came before), and joined where the parser reads further than a blank line (an HTML comment or
// script that holds blank lines). All of it is found outside fenced code only, and, where dollar signs fence
// display math (chat), outside display math.
import { closedHtmlBlocks, fenceOpenPattern, isBlank, stableBlockEnds } from "./blockBoundaries";

export interface MarkdownUnit {
  /** The block's text, and where it begins in the text. */
  text: string;
  start: number;
}

/** The same, with end marks that search from a given place in the text. */
const htmlBlockStarts = closedHtmlBlocks.map(([start, end]) => [start, new RegExp(end.source, `${end.flags}g`)] as const);
/** The first character of a line after its blanks, or none: most lines need no pattern tried on them. */
export function leadingCharacter(line: string): string {
  let index = 0;
  while (line[index] === " " || line[index] === "\t") index++;
  return line[index] ?? "";
}

/** Fenced code (and, where `dollars`, display math) as a pass over the lines meets it. */
export class Fences {
  private open: { character: string; length: number } | null = null;

  constructor(private readonly dollars = true) {}

  /** Whether a fence is open: its lines are its content. */
  get inside(): boolean {
    return this.open !== null;
  }

  /** Takes the next line, whose first character after its blanks is `first`: whether it opened a fence (and
   * with what character), closed one, or is no fence line. */
  take(line: string, first: string): { opened: string } | "closed" | null {
    if (first !== "`" && first !== "~" && (first !== "$" || !this.dollars)) return null;
    const fenceLine = fenceOpenPattern.exec(line);
    if (!fenceLine) return null;
    const run = fenceLine[2]!;
    if (!this.open) {
      this.open = { character: run[0]!, length: run.length };
      return { opened: run[0]! };
    }
    if (run[0] === this.open.character && run.length >= this.open.length && isBlank(line.slice(fenceLine[0].length))) {
      this.open = null;
      return "closed";
    }
    return null;
  }
}

/** Lines after which a block ends, outside lists, quotes, tables and HTML: a heading, an underline or a rule. */
const atxHeading = /^ {0,3}#{1,6}(?:[ \t]|$)/;
const underlineOrRule = /^ {0,3}(?:=+|-+|([-*_])(?:[ \t]*\1){2,})[ \t]*$/;
/** Lines that open what a heading cannot end: a list, a quote, a table row, HTML. */
const containerLine = /^[ \t]*(?:>|[-*+](?:[ \t]|$)|\d{1,9}[.)](?:[ \t]|$)|<)|\|/;

/**
 * The ends of the blocks the text is cut into before it is parsed: its stable block ends, and within a
 * block, the ends of headings, underlines and rules that stand outside any list, quote, table or HTML.
 */
function blockEnds(text: string, math: boolean): number[] {
  const stable = stableBlockEnds(text, math);
  const ends: number[] = [];
  let nextStable = 0;
  const fences = new Fences(math);
  // Whether the block so far holds what a heading does not end.
  let held = false;
  let lineStart = 0;
  while (lineStart < text.length) {
    const newline = text.indexOf("\n", lineStart);
    const lineEnd = newline < 0 ? text.length : newline + 1;
    const line = text.slice(lineStart, newline < 0 ? text.length : newline);
    const first = leadingCharacter(line);
    const wasInside = fences.inside;
    if (!fences.take(line, first) && !wasInside && first) {
      held ||= containerLine.test(line);
      if (!held && newline >= 0 && "#=-*_".includes(first) && (atxHeading.test(line) || underlineOrRule.test(line))) ends.push(lineEnd);
    }
    while (nextStable < stable.length && stable[nextStable]! <= lineEnd) {
      if (stable[nextStable] === lineEnd) {
        if (ends.at(-1) !== lineEnd) ends.push(lineEnd);
        held = false;
      }
      nextStable++;
    }
    lineStart = lineEnd;
  }
  return ends;
}


/** The spans of HTML blocks, outside fenced code, that cross a blank line: no block may end inside one. */
function joinedSpans(text: string, math: boolean): [number, number][] {
  const joined: [number, number][] = [];
  const fences = new Fences(math);
  let lineStart = 0;
  while (lineStart < text.length) {
    const newline = text.indexOf("\n", lineStart);
    const lineEnd = newline < 0 ? text.length : newline;
    const line = text.slice(lineStart, lineEnd);
    let next = lineEnd + 1;
    const first = leadingCharacter(line);
    const wasInside = fences.inside;
    const html = !fences.take(line, first) && !wasInside && first === "<" ? htmlBlockStarts.find(([start]) => start.test(line)) : undefined;
    if (html) {
      const end = html[1];
      end.lastIndex = lineStart;
      const closed = end.exec(text);
      const closingLine = closed ? text.indexOf("\n", closed.index + closed[0].length) : -1;
      // One never closed runs to the text's end.
      next = closingLine < 0 ? text.length : closingLine + 1;
      joined.push([lineStart, next]);
    }
    lineStart = next;
  }
  return joined;
}

/** The blocks of `text`, in order, whose texts joined are the text; `math` says whether dollar signs fence
 * display math. */
export function markdownUnits(text: string, math = true): MarkdownUnit[] {
  const joined = joinedSpans(text, math);
  let ends = [...blockEnds(text, math), text.length];
  if (joined.length > 0) {
    // Both lists are in order: one walk drops the ends inside a joined span.
    let span = 0;
    ends = ends.filter((end) => {
      while (span < joined.length && joined[span]![1] < end) span++;
      const inside = joined[span];
      return !inside || end <= inside[0] || end >= inside[1];
    });
  }
  const units: MarkdownUnit[] = [];
  let start = 0;
  for (const end of ends) {
    if (end <= start) continue;
    units.push({ text: text.slice(start, end), start });
    start = end;
  }
  return units;
}
