// Where a markdown text's blocks begin and end, as the parser itself reads them: its block pass (containers
// and flow, and the definitions that open a paragraph, without the inline content that the bounds of what is
// formatted exist for), run a stretch of the text at a time. Within one pass the parser's time grows faster
// than the text (a quote's lazy lines look back over all it holds), across stretches with the text alone.
//
// Each stretch begins at a cut: a place where a pass begun there reads what follows exactly as the pass
// before it read it, token for token, so that the parser's state there is as good as a document's start. A
// cut is the start of a top-level block, or, inside a long block quote, list or table, the start of a child
// that opens the containers around it again by itself (a line of quote markers, a list item, a table's row
// with the table's head before it). A pass trusts what it read up to two blocks before its end: where text
// after the end could still change a block, the blocks after it show it.
import { parse, preprocess } from "micromark";
import { normalizeIdentifier } from "micromark-util-normalize-identifier";
import { subtokenize } from "micromark-util-subtokenize";
import type { Event, Extension } from "micromark-util-types";

export interface BlockToken {
  type: string;
  /** Where it begins and ends in the text. */
  start: number;
  end: number;
  depth: number;
  /** The index of the token that holds it in its pass, or -1, and its type. */
  parent: number;
  parentType?: string;
  /** A definition's label as the parser matches it. */
  label?: string;
}

/** A place a pass may begin: the start of a line, what the pass reads before it (a cut table's head), and how
 * many containers around it the line opens again (which go on from the pass before). */
export interface Cut {
  at: number;
  prefix: string;
  chain: number;
  /** Where the block or child that begins here ends: a window that keeps what comes before the cut reads up
   * to here, so that what it keeps is followed as in the text. */
  blockEnd: number;
}

export const documentStart: Cut = { at: 0, prefix: "", chain: 0, blockEnd: 0 };

/** A stretch of the text read for good: its tokens, those of containers that a cut line opens again left
 * out (the pass before has them). */
export interface BlockRegion {
  cut: Cut;
  end: number;
  tokens: readonly BlockToken[];
}

/** Tokens between blocks, which begin none. */
const between = new Set(["lineEnding", "lineEndingBlank", "linePrefix", "whitespace", "listItemIndent", "blockQuotePrefix", "gfmFootnoteDefinitionIndent"]);
/** Containers a cut may lie inside, and the tokens of each that begin one of its children. */
const cutContainers: Record<string, (token: BlockToken) => boolean> = {
  blockQuote: (token) => !between.has(token.type) && token.type !== "blockQuotePrefix",
  listOrdered: (token) => token.type === "listItemPrefix",
  listUnordered: (token) => token.type === "listItemPrefix",
  tableBody: (token) => token.type === "tableRow",
};

const quoteMarks = new Set(["blockQuotePrefix", "blockQuoteMarker", "blockQuotePrefixWhitespace"]);

/** Line starts as the parser counts lines: after a line feed, a carriage return, or both. */
export class LineStarts {
  readonly starts = [0];
  private read = 0;

  /** Takes in the text so far (the text it had, grown). */
  extend(text: string): void {
    // A carriage return at the end may yet be followed by a line feed.
    const until = text.endsWith("\r") ? text.length - 1 : text.length;
    for (let index = this.read; index < until; index++) {
      const code = text.charCodeAt(index);
      if (code === 10 || (code === 13 && text.charCodeAt(index + 1) !== 10)) this.starts.push(index + 1);
    }
    this.read = Math.max(this.read, until);
  }

  /** The index of the line that holds `offset`. */
  lineIndex(offset: number): number {
    const { starts } = this;
    let [low, high] = [0, starts.length - 1];
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (starts[middle]! <= offset) low = middle;
      else high = middle - 1;
    }
    return low;
  }

  /** The start of the line that holds `offset`. */
  lineStart(offset: number): number {
    return this.starts[this.lineIndex(offset)]!;
  }

  /** The start of the first line at or after `offset`, or the text's end. */
  nextLineStart(offset: number, end: number): number {
    const { starts } = this;
    let [low, high] = [0, starts.length];
    while (low < high) {
      const middle = (low + high) >> 1;
      if (starts[middle]! < offset) low = middle + 1;
      else high = middle;
    }
    return starts[low] ?? end;
  }
}

export interface BlockPass {
  cut: Cut;
  /** Where the text the pass read ends. */
  to: number;
  /** Whether that is the end of a finished text: everything it read is trusted. */
  final: boolean;
  tokens: BlockToken[];
}

/** The parser's block pass over the text from `cut` to `to` (the text after it unseen). */
export function blockPass(text: string, cut: Cut, to: number, final: boolean, syntax: readonly Extension[]): BlockPass {
  const shift = cut.at - cut.prefix.length;
  const events: Event[] = parse({ extensions: [...syntax] })
    .document()
    .write(preprocess()(cut.prefix + text.slice(cut.at, to), undefined, true));
  // Once: the flow of each container is put in place, and inline content is not read.
  subtokenize(events);
  const tokens: BlockToken[] = [];
  const open: number[] = [];
  for (const [kind, token, context] of events) {
    if (kind === "exit") {
      open.pop();
      continue;
    }
    const parent = open.at(-1) ?? -1;
    const entry: BlockToken = { type: token.type, start: token.start.offset + shift, end: token.end.offset + shift, depth: open.length, parent, parentType: tokens[parent]?.type };
    if (token.type === "definitionLabelString" || token.type === "gfmFootnoteDefinitionLabelString") entry.label = normalizeIdentifier(context.sliceSerialize(token));
    open.push(tokens.push(entry) - 1);
  }
  return { cut, to, final, tokens };
}

/** The places in a pass where blocks begin, and children of its long containers, after `from`, each with the
 * places after it among its siblings; a container's first child begins on its own first line and is none. */
function candidates(pass: BlockPass, lines: LineStarts, from: number): Map<number, number[]> {
  const byContainer = new Map<number, number[]>();
  const add = (container: number, at: number) => {
    let list = byContainer.get(container);
    if (!list) byContainer.set(container, (list = []));
    if (list.at(-1) !== at) list.push(at);
  };
  const { tokens } = pass;
  for (let index = 0; index < tokens.length; index++) {
    const token = tokens[index]!;
    if (token.start < from) continue;
    if (token.depth === 0 ? between.has(token.type) : !cutContainers[tokens[token.parent]!.type]?.(token)) continue;
    const at = lines.lineStart(token.start);
    if (at <= from) continue;
    if (token.depth > 0 && at === lines.lineStart(tokens[token.parent]!.start)) continue;
    add(token.depth === 0 ? -1 : token.parent, at);
  }
  return byContainer;
}

/**
 * Whether one line can open the containers again: quotes, each by its marker, then at most a list (by the
 * item the line begins) or a table (by the head read before the row).
 */
function reopenable(chain: readonly BlockToken[]): boolean {
  return chain.every((token, index) => {
    const last = index === chain.length - 1;
    if (token.type === "blockQuote") return true;
    if (token.type === "table") return index === chain.length - 2 && chain[index + 1]!.type === "tableBody";
    if (token.type === "tableBody") return last;
    return last && (token.type === "listOrdered" || token.type === "listUnordered");
  });
}

/** The container `inside` of a pass and those that hold it, outermost first. */
function chainAt(pass: BlockPass, inside: number): BlockToken[] {
  const chain: BlockToken[] = [];
  for (let index = inside; index >= 0; index = pass.tokens[index]!.parent) chain.unshift(pass.tokens[index]!);
  return chain;
}

/**
 * Whether the pass `from` (begun at a cut `at`, with the containers `chain` opened again by its line) reads
 * the text from `at` up to `until` exactly as `before` read it: the same tokens, where they begin and end
 * (what ends past `until`, where the passes' ends may still decide it, where it begins), as deep.
 */
function readsAlike(before: BlockPass, from: BlockPass, at: number, lineEnd: number, until: number, chain: readonly BlockToken[]): boolean {
  const depth = chain.length;
  // The quote markers of the cut's line go on with the quotes around it in one pass and open them in the
  // other: where the parser puts them among its tokens differs.
  const compared = (token: BlockToken) => token.start >= at && token.start < until && !(token.start < lineEnd && quoteMarks.has(token.type));
  const ours = before.tokens.filter(compared);
  const theirs = from.tokens.filter((token) => compared(token) && token.depth >= depth);
  if (ours.length === 0 || ours.length !== theirs.length) return false;
  for (let index = 0; index < ours.length; index++) {
    const [a, b] = [ours[index]!, theirs[index]!];
    if (a.type !== b.type || a.start !== b.start || a.depth !== b.depth) return false;
    if ((a.end <= until || b.end <= until) && a.end !== b.end) return false;
  }
  // The containers it opens again are those around the cut, as deep.
  const opened: string[] = [];
  for (let index = theirs.length > 0 ? from.tokens.indexOf(theirs[0]!) : -1; index >= 0; index = from.tokens[index]!.parent) {
    if (from.tokens[index]!.depth < depth) opened.unshift(from.tokens[index]!.type);
  }
  return opened.length === depth && opened.every((type, index) => type === chain[index]!.type);
}

export interface ScanOptions {
  /** About how many characters, and how many lines, one stretch holds before it is cut. */
  width: number;
  lines: number;
}

/**
 * Asked of a pass that read this many lines without a cut: whether the block open at its end is past a
 * bound already, so that reading on would only cost (the parser looks back over all of a quote's lazy lines
 * at each one). Such a block is shown as it is, and taken to end at the next blank line.
 */
export interface GiveUp {
  lines: number;
  pastBound(region: BlockRegion, lines: LineStarts): boolean;
}

export const scanWidths: ScanOptions = { width: 8192, lines: 512 };

/** How much wider than a stretch a pass reads, so that the blocks after a cut near the stretch's end are read. */
const passReach = 1.25;

/** How far a pass from a cut reads, in characters and in lines, before any was read without a cut. */
function startingReach(options: ScanOptions): { characters: number; lines: number } {
  return { characters: Math.ceil(options.width * passReach), lines: Math.ceil(options.lines * passReach) };
}

/**
 * The text's blocks as the parser reads them, a stretch at a time: `step` reads the next stretch and gives it,
 * once no text after it can change it, with the cut it begins at. A text that grows is given again, longer
 * (`extend`); what was given stays given. A text that does not extend the one read is read anew.
 */
export class BlockScanner {
  private text = "";
  private final = false;
  private cut: Cut;
  private pass: BlockPass | null = null;
  /** How far the next pass reads past the cut, in characters and in lines, grown where no cut was found. */
  private reach = 0;
  private reachLines = 0;
  private done = false;
  /** How many characters its passes have read in all: the text's lines, each read a few times at most. */
  passed = 0;

  constructor(
    private readonly syntax: readonly Extension[],
    private readonly options: ScanOptions = scanWidths,
    private readonly giveUp: GiveUp | null = null,
    /** Where it begins: a cut another scanner read to, and the line starts that one keeps. */
    from: Cut = documentStart,
    readonly lines = new LineStarts(),
  ) {
    this.resetReach();
    this.cut = from;
  }

  /** The cut it reads on from. */
  get at(): Cut {
    return this.cut;
  }

  /** A scanner that reads on from this one's cut apart from it (a text read as far as lines are whole, to its
   * end): with its line starts, and the pass this one read past the cut, which it would read alike. */
  apart(giveUp: GiveUp | null): BlockScanner {
    const scanner = new BlockScanner(this.syntax, this.options, giveUp, this.cut, this.lines);
    if (this.pass?.cut === this.cut) scanner.pass = { ...this.pass };
    return scanner;
  }

  /** Takes the text as it is now, and whether it is finished. */
  extend(text: string, final: boolean): void {
    this.text = text;
    this.final = final;
    this.lines.extend(text);
    this.done = false;
  }

  /** How much of the text is still to be read. */
  remaining(): number {
    return this.done && this.final ? 0 : this.text.length - this.cut.at;
  }

  /** Where the lines end that no text after them can change: the text's end once finished. */
  private readable(): number {
    if (this.final) return this.text.length;
    return this.lines.starts.at(-1)!;
  }

  /**
   * Reads the next stretch: the region read for good, none while more must be read first (`null` with
   * `waiting` false), or none until the text grows (`waiting`).
   */
  step(): { region: BlockRegion | null; waiting: boolean } {
    if (this.done) return { region: null, waiting: true };
    const { text } = this;
    const readable = this.readable();
    const to = this.passEnd(this.cut.at, this.reach, this.reachLines, readable);
    let pass = this.pass;
    if (!pass || pass.cut !== this.cut || pass.to < to) pass = this.pass = this.passFrom(this.cut, to);
    // What the pass read does not depend on whether the text goes on; what it may trust does.
    pass.final = this.final && pass.to === text.length;
    const found = this.nextCut(pass);
    if (!found && pass.final) {
      this.done = true;
      return { region: this.region(pass, text.length), waiting: false };
    }
    if (found) {
      const region = this.region(pass, found.cut.at);
      this.cut = found.cut;
      this.pass = found.pass;
      this.resetReach();
      return { region, waiting: false };
    }
    const given = this.givenUp(pass, readable);
    if (given) return given;
    if (pass.to >= readable) {
      this.done = true;
      return { region: null, waiting: true };
    }
    this.grow(pass);
    return { region: null, waiting: false };
  }

  /**
   * How far the pass after `pass`, which found no cut, reads: each reads the block from the cut again, so a
   * long block is read in few passes. A paragraph or a quote ends at a blank line: the pass reads past the
   * next one as far as a pass from a cut reads, so that its end is read with the blocks after it at once;
   * other blocks go on past it, and it reads at least twice as far. But with a give-up, no further past where
   * the block open at the pass's end could first be past the lines bound, where the give-up is asked, than a
   * pass from a cut reads: a block past a bound already costs only to read on, but one that ends there is read
   * with the blocks after it.
   */
  private grow(pass: BlockPass): void {
    const { lines, giveUp } = this;
    const first = lines.lineIndex(pass.cut.at);
    const start = startingReach(this.options);
    const ended = this.pastBlankLine(lines.lineIndex(pass.to));
    this.reach = Math.max(2 * this.reach, lines.starts[ended]! - pass.cut.at + start.characters);
    this.reachLines = Math.max(2 * this.reachLines, ended - first + start.lines);
    if (!giveUp) return;
    let open = pass.cut.at;
    for (const places of candidates(pass, lines, pass.cut.at).values()) open = Math.max(open, places.at(-1)!);
    const asked = lines.lineIndex(open) - first + giveUp.lines;
    if (asked <= lines.lineIndex(pass.to) - first || asked + start.lines >= this.reachLines) return;
    this.reachLines = asked + start.lines;
    this.reach = Infinity;
  }

  /** The line after the blank lines that follow `line` (itself, if blank), or the last line begun. */
  private pastBlankLine(line: number): number {
    const { lines, text } = this;
    const blank = (index: number) => text.slice(lines.starts[index], lines.starts[index + 1] ?? text.length).trim() === "";
    while (line < lines.starts.length - 1 && !blank(line)) line++;
    while (line < lines.starts.length - 1 && blank(line)) line++;
    return line;
  }

  /** A block read too long without a cut and past a bound already: it ends at the next blank line, where the
   * next pass begins as at a document's start. */
  private givenUp(pass: BlockPass, readable: number): { region: BlockRegion; waiting: boolean } | null {
    const { giveUp, lines, text } = this;
    if (!giveUp || lines.lineIndex(pass.to) - lines.lineIndex(pass.cut.at) < giveUp.lines) return null;
    const region = this.region(pass, pass.to);
    if (!giveUp.pastBound(region, lines)) return null;
    const at = lines.starts[this.pastBlankLine(lines.lineIndex(pass.to))]!;
    if (at >= readable && !this.final) return null;
    const end = at >= readable ? text.length : at;
    this.cut = { at: end, prefix: "", chain: 0, blockEnd: end };
    this.pass = null;
    this.resetReach();
    if (end >= text.length) this.done = true;
    return { region: { ...region, end }, waiting: false };
  }

  private passFrom(cut: Cut, to: number): BlockPass {
    this.passed += to - cut.at;
    return blockPass(this.text, cut, to, false, this.syntax);
  }

  private resetReach(): void {
    ({ characters: this.reach, lines: this.reachLines } = startingReach(this.options));
  }

  /** Where a pass from `at` stops: past as many characters or as many lines, whichever comes first (a text of
   * short lines would otherwise be read many stretches ahead at each one). */
  private passEnd(at: number, characters: number, lineCount: number, readable: number): number {
    const { lines } = this;
    const byCharacters = lines.nextLineStart(at + characters, readable);
    const byLines = lines.starts[lines.lineIndex(at) + lineCount] ?? readable;
    return Math.min(readable, byCharacters, byLines);
  }

  /** What the scanner read past its last region, not for good yet: the tokens of its pass from its cut (none
   * before it has read), but the containers its cut's line opens again. */
  pending(): BlockRegion | null {
    const pass = this.pass;
    if (!pass || pass.cut !== this.cut) return null;
    return this.region(pass, pass.to);
  }

  /** The region of `pass` up to `end`: its tokens that begin there, but the containers its cut's line opens again. */
  private region(pass: BlockPass, end: number): BlockRegion {
    const { cut } = pass;
    const lineEnd = this.lines.nextLineStart(cut.at + 1, this.text.length);
    const tokens = pass.tokens.filter((token) => token.start >= cut.at && token.start < end && !(token.depth < cut.chain && token.start < lineEnd));
    return { cut, end, tokens };
  }

  /**
   * The cut to go on from: the first trusted place past a stretch's width or lines from the pass's cut (or
   * the last before them) where a pass begun there reads alike. A place is trusted with two more blocks of
   * its container after it in the pass.
   */
  private nextCut(pass: BlockPass): { cut: Cut; pass: BlockPass } | null {
    const from = pass.cut.at;
    const lines = this.lines;
    const trusted: { at: number; next: number; after: number; container: number }[] = [];
    // Up to a finished text's end nothing is left for text after it to change.
    const more = pass.final ? 1 : 2;
    for (const [container, places] of candidates(pass, lines, from)) {
      for (let index = 0; index + more < places.length; index++) trusted.push({ at: places[index]!, next: places[index + 1]!, after: places[index + 2] ?? pass.to, container });
    }
    if (trusted.length === 0) return null;
    trusted.sort((a, b) => a.at - b.at || a.container - b.container);
    const firstLine = lines.lineIndex(from);
    const pastStretch = (at: number) => at - from >= this.options.width || lines.lineIndex(at) - firstLine >= this.options.lines;
    let chosen = trusted.findIndex((place) => pastStretch(place.at));
    // The rest of a finished text, if no longer than a stretch, is one.
    if (chosen < 0 && pass.final) return null;
    if (chosen < 0) chosen = trusted.length - 1;
    // A place that does not read alike (rare: the parser's state there is not a document's) gives way to the
    // ones after it, then to those before it.
    const order = [...trusted.slice(chosen), ...trusted.slice(0, chosen).reverse()];
    let tries = 0;
    for (const place of order) {
      const chain = place.container < 0 ? [] : chainAt(pass, place.container);
      if (!reopenable(chain)) continue;
      if (++tries > 4) break;
      const cut: Cut = { at: place.at, prefix: this.prefixOf(pass, chain), chain: chain.length, blockEnd: place.next };
      const start = startingReach(this.options);
      const to = this.passEnd(cut.at, start.characters, start.lines, this.readable());
      const next = this.passFrom(cut, Math.max(to, pass.to));
      if (readsAlike(pass, next, place.at, lines.nextLineStart(place.at + 1, this.text.length), place.after, chain)) return { cut, pass: next };
    }
    return null;
  }

  /** What a pass begun inside a table reads first: the table's head (the one the pass read first, where the
   * table began before it). */
  private prefixOf(pass: BlockPass, chain: readonly BlockToken[]): string {
    const table = chain.findIndex((token) => token.type === "table");
    if (table < 0) return "";
    if (chain[table]!.start < pass.cut.at) return pass.cut.prefix;
    return this.text.slice(this.lines.lineStart(chain[table]!.start), this.lines.lineStart(chain[table + 1]!.start));
  }
}

/** The whole text's regions, read at once: for texts that are finished. */
export function blockRegions(text: string, syntax: readonly Extension[], options?: ScanOptions, giveUp?: GiveUp): BlockRegion[] {
  const scanner = new BlockScanner(syntax, options, giveUp);
  scanner.extend(text, true);
  const regions: BlockRegion[] = [];
  for (;;) {
    const { region, waiting } = scanner.step();
    if (region) regions.push(region);
    if (waiting || (region && region.end >= text.length)) return regions;
  }
}

/** Where the text's top-level blocks begin, as the parser reads them: a paragraph's definitions each begin one. */
export function topLevelStarts(regions: readonly BlockRegion[], lines: LineStarts): number[] {
  const starts: number[] = [];
  for (const region of regions) {
    for (const token of region.tokens) {
      const isBlock = token.depth === 0 ? !between.has(token.type) && token.type !== "content" : token.depth === 1 && token.parentType === "content" && (token.type === "definition" || token.type === "paragraph");
      if (!isBlock) continue;
      const at = lines.lineStart(token.start);
      if (starts.at(-1) !== at) starts.push(at);
    }
  }
  return starts;
}
