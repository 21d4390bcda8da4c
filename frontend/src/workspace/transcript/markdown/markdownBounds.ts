// What a markdown text may hold and still be formatted: bounds on its size and shape, counted from the blocks
// as the parser's block pass reads them (blockStructure.ts), before their inline content is parsed, so that
// a text is formatted or shown plain alike on every machine, however busy. Each counts, within one top-level
// block of the text, what the parser's time for what it parses at once grows with faster than its length
// (its resolution of formatting marks, and the work it does again for each item begun within a list or
// quote), and what the page could not lay out; each limit is the largest that the dearest shape it counts
// (bench/markdown-parse.ts) parses within some 200 ms on a quiet core. A block past a bound is shown as it
// is, the blocks around it formatted. Deep nesting and heavy formulas are bounded where they are parsed
// (boundedNesting.ts, boundedMath.ts).
import { blockRegions, LineStarts, type BlockRegion, type BlockToken, type GiveUp } from "./blockStructure";
import { markdownSyntax } from "./markdownSyntax";
import { appendAll } from "../../../foundation/arrays";

export type MarkdownBound = "length" | "lines" | "delimiters" | "table" | "math";

export const markdownLimits: Readonly<Record<MarkdownBound, number>> = {
  /** Characters of the whole text. */
  length: 2_000_000,
  /** Lines of one paragraph, and of one list or quote as far as it is parsed at once (a long one is cut
   * between its items or children where the parser allows), fenced code, display math and tables apart, a
   * list item's first line counting as three. */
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

  clone(): Paragraph {
    const copy = Object.assign(new Paragraph(this.math), this);
    copy.open = this.open && { ...this.open };
    return copy;
  }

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

/** Blocks whose lines are not counted among a list's or quote's: what the parser reads as text of their own. */
const linesApart = new Set(["codeFenced", "mathFlow", "table"]);
/** Blocks that hold others, whose lines are counted. */
const containers = new Set(["blockQuote", "listOrdered", "listUnordered", "gfmFootnoteDefinition"]);
/** Blocks whose text is parsed as inline content, each as one paragraph. */
const textBlocks = new Set(["paragraph", "atxHeadingText", "setextHeadingText"]);
/** Tokens between blocks. */
const between = new Set(["lineEnding", "lineEndingBlank", "linePrefix", "whitespace", "listItemIndent", "blockQuotePrefix", "gfmFootnoteDefinitionIndent"]);

/** One top-level block of a text and the bound it passed, if any. */
export interface BoundedUnit {
  start: number;
  end: number;
  passed: PassedBound | null;
}

/** What is counted of the top-level block being read. */
interface UnitCount {
  start: number;
  passed: PassedBound | null;
  formulas: number;
  /** Whether it holds other blocks, whose lines count; where the stretch parsed at once began. */
  container: boolean;
  stretch: number;
  /** What its lines count apart, and the lines where a list item begins. */
  apart: [number, number][];
  items: Set<number>;
  paragraph: Paragraph | null;
  columns: number;
}

/**
 * Counts the bounds of a text's top-level blocks from the regions of its block pass, in order. A block's
 * bound is known once the next block begins (or the text ends).
 */
export class BoundsReader {
  readonly units: BoundedUnit[] = [];
  private unit: UnitCount | null = null;

  constructor(
    /** The text as far as it is read: a text that grows is given again, longer. */
    public text: string,
    private readonly lines: LineStarts,
    private readonly math: boolean,
    private readonly limits: Readonly<Record<MarkdownBound, number>> = markdownLimits,
  ) {}

  /** A reader that goes on from where this one is, apart from it. */
  clone(): BoundsReader {
    const copy = new BoundsReader(this.text, this.lines, this.math, this.limits);
    appendAll(copy.units, this.units);
    const unit = this.unit;
    copy.unit = unit && { ...unit, passed: unit.passed && { ...unit.passed }, apart: [...unit.apart], items: new Set(unit.items), paragraph: unit.paragraph?.clone() ?? null };
    return copy;
  }

  /** The bound the block being read passed so far, if any. */
  get passedSoFar(): PassedBound | null {
    if (!this.unit) return null;
    this.endParagraph();
    return this.unit.passed ?? this.stretchPassed(this.unit, this.text.length);
  }

  read(region: BlockRegion): void {
    // A region that begins inside a block goes on with it: what it parses at once begins here.
    if (region.cut.chain > 0) {
      if (this.unit) this.newStretch(this.unit, region.cut.at);
      else this.begin(region.cut.at);
    }
    for (const token of region.tokens) {
      if (this.beginsUnit(token)) this.begin(this.lines.lineStart(token.start));
      const unit = this.unit;
      if (!unit || unit.passed) continue;
      this.take(unit, token);
    }
  }

  /** Ends the last block at the text's end. */
  end(): void {
    if (this.unit) this.finish(this.unit, this.text.length);
    this.unit = null;
  }

  private beginsUnit(token: BlockToken): boolean {
    if (token.depth === 0) return !between.has(token.type) && token.type !== "content";
    return token.depth === 1 && token.parentType === "content" && (token.type === "definition" || token.type === "paragraph");
  }

  private begin(start: number): void {
    if (this.unit) {
      if (this.unit.start === start) return;
      this.finish(this.unit, start);
    }
    this.unit = { start, passed: null, formulas: 0, container: false, stretch: start, apart: [], items: new Set(), paragraph: null, columns: 0 };
  }

  private pass(unit: UnitCount, bound: MarkdownBound): void {
    unit.passed ??= { bound, limit: this.limits[bound] };
    unit.paragraph = null;
  }

  private take(unit: UnitCount, token: BlockToken): void {
    const { type } = token;
    if (token.depth === 0 && containers.has(type)) unit.container = true;
    if (linesApart.has(type)) unit.apart.push([token.start, token.end]);
    if (type === "listItemPrefix") unit.items.add(this.lines.lineIndex(token.start));
    if (textBlocks.has(type)) {
      this.endParagraph();
      unit.paragraph = new Paragraph(this.math);
    } else if (type === "chunkText" && token.parentType && textBlocks.has(token.parentType)) {
      this.addLine(unit, this.text.slice(token.start, token.end).replace(/\r?\n$|\r$/, ""));
    } else if (type === "tableRow") {
      // Each row of a table is parsed as a paragraph of its own.
      this.endParagraph();
      unit.paragraph = new Paragraph(this.math);
      this.addLine(unit, this.text.slice(token.start, token.end));
      this.endParagraph();
    } else if (type === "table") {
      this.endParagraph();
      unit.columns = 0;
    } else if (type === "tableDelimiter") {
      if (++unit.columns > this.limits.table) this.pass(unit, "table");
    } else if (type === "mathFlow" && this.math) {
      this.endParagraph();
      if (++unit.formulas > this.limits.math) this.pass(unit, "math");
    } else if (!between.has(type) && token.parentType !== undefined && !textBlocks.has(token.parentType) && token.type !== "chunkText") {
      // Anything else that begins a block ends the paragraph before it.
      if (token.depth === 0 || containers.has(token.parentType) || token.parentType === "content") this.endParagraph();
    }
  }

  private addLine(unit: UnitCount, line: string): void {
    const paragraph = unit.paragraph;
    if (!paragraph) return;
    paragraph.add(line);
    if (paragraph.marks > this.limits.delimiters) this.pass(unit, "delimiters");
    else if (paragraph.lines > this.limits.lines) this.pass(unit, "lines");
    else if (this.math && unit.formulas + paragraph.formulas > this.limits.math) this.pass(unit, "math");
  }

  private endParagraph(): void {
    const unit = this.unit;
    const paragraph = unit?.paragraph;
    if (!unit || !paragraph) return;
    unit.paragraph = null;
    unit.formulas += paragraph.formulas;
    if (paragraph.ended() > this.limits.delimiters) this.pass(unit, "delimiters");
    else if (this.math && unit.formulas > this.limits.math) this.pass(unit, "math");
  }

  private newStretch(unit: UnitCount, at: number): void {
    if (!unit.passed) {
      const passed = this.stretchPassed(unit, at);
      if (passed) this.pass(unit, passed.bound);
    }
    unit.stretch = at;
  }

  /** Whether the lines of a list or quote from where its stretch began up to `end` pass the bound: a list
   * item's first line counts as three, as each item the parser begins within a list or quote costs it as
   * much again as the lines before it. */
  private stretchPassed(unit: UnitCount, end: number): PassedBound | null {
    if (!unit.container) return null;
    let count = 0;
    let apart = 0;
    const last = this.lines.lineIndex(Math.max(unit.stretch, end - 1));
    for (let line = this.lines.lineIndex(unit.stretch); line <= last; line++) {
      const start = this.lines.starts[line]!;
      const lineEnd = this.lines.starts[line + 1] ?? this.text.length;
      while (apart < unit.apart.length && unit.apart[apart]![1] < start) apart++;
      const inside = apart < unit.apart.length && unit.apart[apart]![0] < lineEnd && start <= unit.apart[apart]![1];
      if (inside || this.text.slice(start, lineEnd).trim() === "") continue;
      count += unit.items.has(line) ? 3 : 1;
      if (count > this.limits.lines) return { bound: "lines", limit: this.limits.lines };
    }
    return null;
  }

  private finish(unit: UnitCount, end: number): void {
    this.endParagraph();
    if (!unit.passed) {
      const passed = this.stretchPassed(unit, end);
      if (passed) this.pass(unit, passed.bound);
    }
    this.units.push({ start: unit.start, end, passed: unit.passed });
  }
}

/** Where the block pass gives up on a block it read too long without a cut: once it is past a bound. */
export function boundsGiveUp(text: () => string, math: boolean, limits: Readonly<Record<MarkdownBound, number>> = markdownLimits): GiveUp {
  return {
    // Asked as soon as a block could be past the lines bound: a quote's lazy lines cost the parser more the
    // more it has read of them, and a pass that read on to three times the bound took seconds.
    lines: limits.lines,
    pastBound(region, lines) {
      const reader = new BoundsReader(text(), lines, math, limits);
      reader.read(region);
      return reader.passedSoFar !== null;
    },
  };
}

/** The top-level blocks of `text` as the parser reads them, each with the bound it passed. `math` says whether
 * its formulas are typeset (chat). */
export function boundedUnits(text: string, math = true, limits: Readonly<Record<MarkdownBound, number>> = markdownLimits): BoundedUnit[] {
  const lines = new LineStarts();
  lines.extend(text);
  const reader = new BoundsReader(text, lines, math, limits);
  for (const region of blockRegions(text, markdownSyntax(math ? "chat" : "document"), undefined, boundsGiveUp(() => text, math, limits))) reader.read(region);
  reader.end();
  return reader.units;
}

/** The first bound that `text` or one of its blocks passes, or none. `math` says whether its formulas are
 * typeset (chat). */
export function passedBound(text: string, math = true, limits: Readonly<Record<MarkdownBound, number>> = markdownLimits): PassedBound | null {
  if (text.length > limits.length) return { bound: "length", limit: limits.length };
  return boundedUnits(text, math, limits).find((unit) => unit.passed)?.passed ?? null;
}
