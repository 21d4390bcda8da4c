// What a markdown text may hold and still be formatted: bounds on its size and shape, counted from the text
// alone in one pass before it is parsed, so that a text is formatted or shown plain alike on every machine,
// however busy. They keep out the shapes that the parser handles in time growing faster than the text (its
// delimiter resolution, and the work it does again for each line of a block that holds many containers), and
// what the page could not lay out. Deep nesting and heavy formulas are bounded where they are parsed instead
// (boundedNesting.ts, boundedMath.ts): the rest of the text still shows formatted.
import { groupedBlock } from "./groupedBlocks";
import { closedHtmlBlocks, Fences, leadingCharacter, markdownUnits } from "./markdownUnits";

export type MarkdownBound = "length" | "lines" | "delimiters" | "table" | "math";

export const markdownLimits: Readonly<Record<MarkdownBound, number>> = {
  /** Characters of the whole text. */
  length: 2_000_000,
  /** Lines of one paragraph, and of one list or quote as far as it goes without a break of the block it is in
   * (a blank line ends a quote, not a list), fenced code and tables apart. A long tight list is parsed group by
   * group, so its lines are not counted. */
  lines: 2_000,
  /** Formatting marks in one paragraph, heading or table row: emphasis, strikethrough, links, code spans,
   * escapes, entities and tags. */
  delimiters: 1_000,
  /** Columns of one table. */
  table: 128,
  /** Formulas in the whole text (chat markdown only). */
  math: 5_000,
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

/**
 * The lines and the formatting marks of one paragraph (or heading, or table row), line by line. Each mark
 * ends a run of plain text, and the parser's time for a paragraph grows with its runs times its length:
 * each `*`, `_`, `~`, bracket, `&`, `<`, backslash escape and run of backticks outside a formula (a long run
 * of `*`, `_` or `~` counts each character, as the parser matches it a character or two at a time), and each
 * line. Formulas (with `math`) are counted apart: a run of dollar signs closed by a run of the same length,
 * as inline math is written. Code spans are not told apart: their marks count too, which only errs on the
 * side of the bound.
 */
class Paragraph {
  marks = 0;
  lines = 0;
  formulas = 0;
  /** The length of the run of dollar signs that opened a formula not closed yet, or 0. */
  private openMath = 0;
  /** Marks since that run: the formula's own, unless it is never closed. */
  private inMath = 0;

  constructor(private readonly math: boolean) {}

  add(line: string): void {
    this.lines += 1;
    for (let index = 0; index < line.length; index++) {
      const character = line[index]!;
      if (character === "\\") {
        index += 1;
        this.mark(1);
      } else if (character === "[" || character === "]" || character === "&" || character === "<") {
        this.mark(1);
      } else if (character === "*" || character === "_" || character === "~" || character === "`" || (character === "$" && this.math)) {
        let end = index + 1;
        while (line[end] === character) end++;
        if (character === "`") this.mark(1);
        else if (character !== "$") this.mark(end - index);
        else if (this.openMath === 0) this.openMath = end - index;
        else if (this.openMath === end - index) {
          this.formulas += 1;
          this.openMath = 0;
          this.inMath = 0;
        }
        index = end - 1;
      }
    }
  }

  /** The marks of the whole paragraph once it has ended: those of a formula never closed count too. */
  ended(): number {
    return this.marks + this.inMath;
  }

  private mark(count: number) {
    if (this.openMath) this.inMath += count;
    else this.marks += count;
  }
}

/** The first bound that `text` passes, or none. `math` says whether its formulas are typeset (chat). */
export function passedBound(text: string, math = true, limits: Readonly<Record<MarkdownBound, number>> = markdownLimits): PassedBound | null {
  if (text.length > limits.length) return { bound: "length", limit: limits.length };
  return blocksBound(markdownUnits(text).map((unit) => unit.text), math, limits);
}

/** The first bound that a text made of `blocks`, as the parser parses it one by one, passes, or none. */
export function blocksBound(blocks: readonly string[], math = true, limits: Readonly<Record<MarkdownBound, number>> = markdownLimits): PassedBound | null {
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
  for (const block of blocks) {
    // A long tight list or table is parsed group by group: its lines cost no more than its groups.
    let grouped: boolean | undefined;
    // Lines of a list or quote, counted from its first: where the parser's time grows faster than them.
    let containerLines = 0;
    let inTable = false;
    if (endParagraph()) return passed("delimiters");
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
      if (!inTable && (containerLines > 0 || item || quoted) && ++containerLines > limits.lines && !(grouped ??= groupedBlock(block) !== null)) {
        return passed("lines");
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
  }
  if (endParagraph()) return passed("delimiters");
  return math && formulas > limits.math ? passed("math") : null;
}
