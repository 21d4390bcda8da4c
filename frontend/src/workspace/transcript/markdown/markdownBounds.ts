// What a markdown text may hold and still be formatted: bounds on its size and shape, counted from the text
// alone in one pass before it is parsed, so that a text is formatted or shown plain alike on every machine,
// however busy. Each counts, within one block of the text (markdownUnits.ts), what the parser's
// time for that block grows with faster than its length (its resolution of formatting marks, and the work it
// does again for each item begun within a list or quote), and what the page could not lay out; each limit is
// the largest that the dearest shape it counts (bench/markdown-parse.ts) parses within some 200 ms on a
// quiet core. A block past a bound is shown as it is, the blocks around it formatted. Deep nesting and heavy
// formulas are bounded where they are parsed (boundedNesting.ts, boundedMath.ts).
import { closedHtmlBlocks, isBlank } from "./blockBoundaries";
import { groupedBlock, type GroupedBlock } from "./groupedBlocks";
import { Fences, leadingCharacter, markdownUnits } from "./markdownUnits";

export type MarkdownBound = "length" | "lines" | "delimiters" | "table" | "math";

export const markdownLimits: Readonly<Record<MarkdownBound, number>> = {
  /** Characters of the whole text. */
  length: 2_000_000,
  /** Lines of one paragraph, and of one list or quote as far as it goes without a break of the block it is in
   * (a blank line ends a quote, not a list), fenced code and tables apart, a list item's first line counting
   * as three. A long list is parsed group by group: the lines of its heaviest group count. */
  lines: 2_000,
  /** Formatting marks that the parser works on in one paragraph, heading or table row: marks of emphasis and
   * strikethrough that can open or close, brackets, code spans, escapes, entities and tags. */
  delimiters: 2_000,
  /** Columns of one table. */
  table: 104,
  /** Formulas in one block (chat markdown only). */
  math: 320,
};

export interface PassedBound {
  bound: MarkdownBound;
  limit: number;
}

/** Quote markers at a line's start, and the list marker (with its indentation) after them. */
const quotePrefix = /^(?: {0,3}> ?)+/;
const listMarker = /^[ \t]*(?:[-*+]|\d{1,9}[.)])(?=[ \t]|$)[ \t]*/;
const atxHeading = /^ {0,3}#{1,6}(?:[ \t]|$)/;
const thematicOrUnderline = /^ {0,3}(?:([-*_])(?:[ \t]*\1){2,}|=+|-+)[ \t]*$/;
const delimiterCell = /^[ \t]*:?-+:?[ \t]*$/;
/** HTML blocks that a blank line ends: one of the block-level tags, or (not within a paragraph) a lone tag. */
const htmlBlockTag =
  /^ {0,3}<\/?(?:address|article|aside|base|basefont|blockquote|body|caption|center|col|colgroup|dd|details|dialog|dir|div|dl|dt|fieldset|figcaption|figure|footer|form|frame|frameset|h[1-6]|head|header|hr|html|iframe|legend|li|link|main|menu|menuitem|nav|noframes|ol|optgroup|option|p|param|search|section|summary|table|tbody|td|tfoot|th|thead|title|tr|track|ul)(?:[ \t/>]|$)/i;
const loneTag =
  /^ {0,3}(?:<[A-Za-z][A-Za-z0-9-]*(?:[ \t]+[A-Za-z_:][A-Za-z0-9_.:-]*(?:[ \t]*=[ \t]*(?:[^ \t"'=<>`]+|'[^']*'|"[^"]*"))?)*[ \t]*\/?>|<\/[A-Za-z][A-Za-z0-9-]*[ \t]*>)[ \t]*$/;

/**
 * How the HTML block that `line` begins ends: at its closing mark, or at a blank line, or with this line
 * (`"here"`); none when the line begins no HTML block. Its lines are not parsed as text: their marks do not
 * count.
 */
function htmlBlockAt(line: string, inParagraph: boolean): RegExp | "blank" | "here" | null {
  for (const [start, end] of closedHtmlBlocks) {
    const found = start.exec(line);
    if (found) return end.test(line.slice(found[0].length)) ? "here" : end;
  }
  return htmlBlockTag.test(line) || (!inParagraph && loneTag.test(line)) ? "blank" : null;
}

/** The number of cells when `line` is a table's delimiter row, else 0. */
function delimiterRowCells(line: string): number {
  if (!line.includes("|") || !line.includes("-")) return 0;
  let row = line.trim();
  if (row.startsWith("|")) row = row.slice(1);
  if (row.endsWith("|")) row = row.slice(0, -1);
  const cells = row.split("|");
  return cells.every((cell) => delimiterCell.test(cell)) ? cells.length : 0;
}

/** How a character beside a run of marks counts for whether the run can open or close: white space (a line's
 * ends too), punctuation, or anything else. */
type Side = "space" | "punctuation" | "other";
const punctuation = /^[\p{P}\p{S}]/u;
function sideOf(character: string | undefined): Side {
  if (character === undefined || /^\s/u.test(character)) return "space";
  return punctuation.test(character) ? "punctuation" : "other";
}
/** The character before `index`, a whole surrogate pair. */
const before = (line: string, index: number) => (index >= 2 && /[\udc00-\udfff]/.test(line[index - 1]!) ? line.slice(index - 2, index) : line[index - 1]);
const emphasisMarkers = "*_";

/**
 * Whether a run of `*`, `_` or `~` from `start` to `end` can open or close what it marks, as the parser
 * decides it from the characters on either side. One that can do neither (a `_` inside a word, a `*` between
 * blanks) is text to the parser: it never takes part in matching.
 */
function canMatch(line: string, start: number, end: number): boolean {
  const marker = line[start]!;
  const previous = before(line, start);
  const next = line[end] === undefined ? undefined : String.fromCodePoint(line.codePointAt(end)!);
  const [left, right] = [sideOf(previous), sideOf(next)];
  const leftFlanking = right === "other" || (right === "punctuation" && left !== "other");
  const rightFlanking = left === "other" || (left === "punctuation" && right !== "other");
  if (marker === "~") return end - start <= 2 && (leftFlanking || rightFlanking);
  const open = leftFlanking || (next !== undefined && emphasisMarkers.includes(next));
  const close = rightFlanking || (previous !== undefined && emphasisMarkers.includes(previous));
  if (marker === "*") return open || close;
  return (open && (left !== "other" || !close)) || (close && (right !== "other" || !open));
}

/**
 * The lines and the formatting marks of one paragraph (or heading, or table row), line by line: what the
 * parser's time for the paragraph grows with faster than its length. Each mark the parser works on ends a
 * run of plain text, and it joins and matches those runs across the whole paragraph: each `*`, `_` and `~`
 * that can open or close (a long run counts each character, as the parser matches it a character or two at
 * a time), each `[`, each `]` twice, `&`, `<` and backslash escape, each code
 * span or run of backticks that opens none, and each line. A `_` that can neither open nor close (inside a
 * word) is matched with nothing, yet still ends a run: a word holding such runs counts once. What a code span
 * or (with `math`) a formula holds is text to the parser and is not counted; a formula, a run of dollar signs
 * closed by a run of the same length, counts apart. A span never closed was no span: the marks after its
 * opening run count.
 */
class Paragraph {
  marks = 0;
  lines = 0;
  formulas = 0;
  /** The run of backticks or dollar signs that opened a span not closed yet. */
  private open: { character: string; length: number } | null = null;
  /** Marks since that run: text of the span, unless it is never closed. */
  private inSpan = 0;
  /** Whether the word being read holds a `_` already counted. */
  private wordCounted = false;

  constructor(private readonly math: boolean) {}

  add(line: string): void {
    this.lines += 1;
    this.wordCounted = false;
    for (let index = 0; index < line.length; index++) {
      const character = line[index]!;
      if (character === " " || character === "\t") {
        this.wordCounted = false;
      } else if (character === "\\" && !this.open) {
        index += 1;
        this.mark(1);
      } else if (character === "[" || character === "&" || character === "<" || character === "\\") {
        this.mark(1);
      } else if (character === "]") {
        // The parser looks back through the brackets it holds for one that this closes, dearest where none
        // does; before a destination it begins a link whose destination is read apart, which costs as much.
        this.mark(2);
      } else if (character === "*" || character === "_" || character === "~" || character === "`" || (character === "$" && this.math)) {
        let end = index + 1;
        while (line[end] === character) end++;
        if (character === "`" || character === "$") this.span(character, end - index);
        else if (canMatch(line, index, end)) this.mark(character === "~" ? 1 : end - index);
        else if (character === "_" && !this.wordCounted) {
          this.wordCounted = true;
          this.mark(1);
        }
        index = end - 1;
      }
    }
  }

  /** The marks of the whole paragraph once it has ended: those after a span's opening run never closed too. */
  ended(): number {
    return this.marks + (this.open ? 1 + this.inSpan : 0);
  }

  private span(character: string, length: number) {
    if (!this.open) {
      this.open = { character, length };
    } else if (this.open.character === character && this.open.length === length) {
      if (character === "$") this.formulas += 1;
      else this.marks += 1;
      this.open = null;
      this.inSpan = 0;
    } else {
      this.inSpan += 1;
    }
  }

  private mark(count: number) {
    if (this.open) this.inSpan += count;
    else this.marks += count;
  }
}

/** The first bound that `text` or one of the blocks it is parsed in passes, or none. `math` says whether its
 * formulas are typeset (chat). */
export function passedBound(text: string, math = true, limits: Readonly<Record<MarkdownBound, number>> = markdownLimits): PassedBound | null {
  if (text.length > limits.length) return { bound: "length", limit: limits.length };
  for (const unit of markdownUnits(text, math)) {
    const passed = blockBound(unit.text, math, limits);
    if (passed) return passed;
  }
  return null;
}

/** What one line of a list or quote counts for the bound of lines: a list item's first line counts as three,
 * as each item the parser begins within a list or quote costs it as much again as the lines before it. */
const lineWeight = (line: string) => (listMarker.test(line.replace(quotePrefix, "")) ? 3 : 1);

/** What the heaviest group of a long list counts for the bound of lines: what is parsed at once of it. */
function groupLines(grouped: GroupedBlock): number {
  let most = 0;
  for (const group of grouped.groups) {
    let lines = 0;
    for (const line of group.split("\n")) if (!isBlank(line)) lines += lineWeight(line);
    most = Math.max(most, lines);
  }
  return most;
}

/**
 * The bound that one block of a text passes, or none: a block of the text (markdownUnits.ts). A text is
 * parsed a window at a time (documentWindows.ts), so that the parser's time for its blocks adds up: only what
 * one block holds is counted together.
 */
export function blockBound(block: string, math = true, limits: Readonly<Record<MarkdownBound, number>> = markdownLimits): PassedBound | null {
  const passed = (bound: MarkdownBound): PassedBound => ({ bound, limit: limits[bound] });
  // Display math is fenced in chat; in documents dollar signs are text.
  const fences = new Fences(math);
  let html: RegExp | "blank" | null = null;
  let paragraph = new Paragraph(math);
  let formulas = 0;
  /** Ends the paragraph; whether it held more markers than the bound. */
  const endParagraph = () => {
    formulas += paragraph.formulas;
    const over = paragraph.ended() > limits.delimiters;
    paragraph = new Paragraph(math);
    return over;
  };
  // A long list is parsed group by group: the lines of a group are what is parsed at once.
  let containerCounted = true;
  // Lines of a list or quote, counted from its first: where the parser's time grows faster than them.
  let containerLines = 0;
  let inTable = false;
  const lines = block.split("\n");
  for (let index = 0; index < lines.length; index++) {
    const line = lines[index]!;
    const quoted = leadingCharacter(line) === ">";
    const rest = quoted ? line.replace(quotePrefix, "") : line;
    const first = leadingCharacter(rest);
    if (html && html !== "blank") {
      if (html.test(rest)) html = null;
      continue;
    }
    if (html && first && first !== "\r") continue;
    html = null;
    const wasInside = fences.inside;
    const fence = fences.take(rest, first);
    if (fence || wasInside || !first || first === "\r") {
      if (endParagraph()) return passed("delimiters");
      if (fence && fence !== "closed" && fence.opened === "$") formulas += 1;
      if (!fences.inside) inTable = false;
      if (math && formulas > limits.math) return passed("math");
      continue;
    }
    const item = "-*+0123456789".includes(first) ? listMarker.exec(rest) : null;
    const content = item ? rest.slice(item[0].length) : rest;
    const contentFirst = item ? leadingCharacter(content) : first;
    // HTML of a list or quote ends where they do, which is more than one pass can follow: its marks count.
    if (contentFirst === "<" && !item && !quoted && containerLines === 0) {
      const opened = htmlBlockAt(content, paragraph.lines > 0);
      if (opened) {
        if (endParagraph()) return passed("delimiters");
        html = opened === "here" ? null : opened;
        continue;
      }
    }
    // A list item begins a paragraph, and each row of a table is one.
    if ((item || inTable) && endParagraph()) return passed("delimiters");
    if (!inTable) {
      const next = lines[index + 1];
      const columns = content.includes("|") && next !== undefined ? delimiterRowCells(next.replace(quotePrefix, "").replace(listMarker, "")) : 0;
      if (columns > limits.table) return passed("table");
      if (columns > 0) {
        inTable = true;
        if (endParagraph()) return passed("delimiters");
      }
    }
    if (containerCounted && !inTable && (containerLines > 0 || item || quoted) && (containerLines += item ? 3 : 1) > limits.lines) {
      const grouped = groupedBlock(block);
      if (!grouped || groupLines(grouped) > limits.lines) return passed("lines");
      containerCounted = false;
    }
    // A heading is a paragraph of its own; a rule or an underline ends the one before it.
    const heading = contentFirst === "#" && atxHeading.test(content);
    if (heading && endParagraph()) return passed("delimiters");
    paragraph.add(content);
    if (paragraph.marks > limits.delimiters) return passed("delimiters");
    if (paragraph.lines > limits.lines) return passed("lines");
    if (math && formulas + paragraph.formulas > limits.math) return passed("math");
    if ((heading || ("-*_=".includes(contentFirst) && thematicOrUnderline.test(content))) && endParagraph()) return passed("delimiters");
  }
  if (endParagraph()) return passed("delimiters");
  return math && formulas > limits.math ? passed("math") : null;
}
