// A markdown document parsed as the one document it is, in steps, and again as it grows: what a text
// parsed before shares with a longer one is kept, so that a streaming answer's text, asked for at every
// result, costs what it added and its last block, and its finished text costs what streaming left undone.
//
// The block pass (blockStructure.ts) is read as far as lines are whole and kept; a text is read to its end
// apart, from the last cut. The bounds (markdownBounds.ts) and the document's definitions come with it. The
// windows between the cuts (documentWindows.ts) are parsed once and kept while the labels they asked about
// are answered as they were. The tree's top-level blocks are turned into elements a block at a time
// (documentHast.ts), those unchanged from the last text kept with the share of the document they had, and
// the elements are cut into segments (segmentTree.ts) from the first segment they changed.
import type { ElementContent, Root, RootContent } from "hast";
import type { Root as MdastRoot, RootContent as MdastContent } from "mdast";
import { BlockScanner, documentStart, type BlockRegion, type Cut, type ScanOptions } from "./blockStructure";
import { withDefinedLabels, type AskedLabels, type DefinedLabels } from "./definedLabels";
import { collectDefinitions, emptyShare, type BlockTurner, type DocumentShare } from "./documentHast";
import { parseWindow, WindowAssembly, windowSpan, type TextPart, type WindowParse } from "./documentWindows";
import { BoundsReader, boundsGiveUp, type BoundedUnit, type MarkdownBound } from "./markdownBounds";
import type { ParsedMarkdown } from "./parsedMarkdown";
import { plainSegment, segmentTree, type MarkdownSegment } from "./segmentTree";
import type { Extension } from "micromark-util-types";
import { appendAll } from "../../../foundation/arrays";

/** What the parse needs of the chain: its syntax, a parser of windows and a turner of blocks. */
export interface DocumentTools {
  syntax: readonly Extension[];
  math: boolean;
  parse(source: string): MdastRoot;
  turner: BlockTurner;
}

export interface DocumentOptions {
  /** About how many characters and lines one stretch of the block pass, and so one window, takes in. */
  window?: ScanOptions;
}

/** A block shown as it is, and the bound it passed (none when the chain failed on it). */
export interface PlainBlock {
  text: string;
  bound: MarkdownBound | null;
}

/** What stands in the syntax tree for the block shown as it is of that index. */
export const placeholderMark = "\u0000plain:";
const isPlaceholder = (node: RootContent): node is RootContent & { value: string } => node.type === "raw" && node.value.startsWith(placeholderMark);
const isLineFeed = (node: RootContent | undefined) => node?.type === "text" && node.value === "\n";

/** The labels a window asked about, answered as the document's definitions answer them now. */
const answeredAlike = (asked: AskedLabels, defined: DefinedLabels) =>
  [...asked.links].every(([label, answer]) => defined.links.has(label) === answer) && [...asked.footnotes].every(([label, answer]) => defined.footnotes.has(label) === answer);

/** The share of the document's footnotes and formulas at a point of it. */
interface ShareSnapshot {
  footnoteOrder: string[];
  footnoteCounts: Map<string, number>;
  formulas: number;
}

const snapshotOf = (share: DocumentShare): ShareSnapshot => ({ footnoteOrder: [...share.footnoteOrder], footnoteCounts: new Map(share.footnoteCounts), formulas: share.formulas.count });

/** A run of top-level blocks turned into elements together: the share coming in, and after it. */
interface TurnedBlocks extends ShareSnapshot {
  nodes: readonly MdastContent[];
  elements: ElementContent[];
  entering: ShareSnapshot;
  /** What its elements depend on of the share coming in: the footnotes' order and counts where it cites one;
   * the count of formulas where it typesets any. */
  citesFootnotes: boolean;
  ownFormulas: number;
}

/** Whether the run's elements would be the same with `share` coming in. */
function comesInAlike(run: TurnedBlocks, share: DocumentShare): boolean {
  if (run.ownFormulas > 0 && run.entering.formulas !== share.formulas.count) return false;
  if (!run.citesFootnotes) return true;
  const { footnoteOrder, footnoteCounts } = run.entering;
  if (footnoteOrder.length !== share.footnoteOrder.length || footnoteOrder.some((id, index) => id !== share.footnoteOrder[index])) return false;
  return [...footnoteCounts].every(([id, count]) => share.footnoteCounts.get(id) === count) && footnoteCounts.size === share.footnoteCounts.size;
}

/** The share after a run kept: what turning it anew would have left. */
function applyShare(share: DocumentShare, run: TurnedBlocks): void {
  if (run.citesFootnotes) {
    share.footnoteOrder.length = 0;
    appendAll(share.footnoteOrder, run.footnoteOrder);
    share.footnoteCounts.clear();
    for (const [id, count] of run.footnoteCounts) share.footnoteCounts.set(id, count);
  }
  share.formulas.count += run.ownFormulas;
}

/** Whether the blocks cite a footnote anywhere within them. */
function citesFootnotes(nodes: readonly MdastContent[]): boolean {
  const pending: (MdastRoot | MdastContent)[] = [...nodes];
  while (pending.length > 0) {
    const node = pending.pop()!;
    if (node.type === "footnoteReference") return true;
    if ("children" in node) appendAll(pending, node.children as MdastContent[]);
  }
  return false;
}

/** How many blocks are turned together at most: one turn has a cost of its own. */
const blocksPerTurn = 64;

/** The segments last made, and for each, the child of the root whose first piece begins it (-1: none does). */
interface Segmentation {
  segments: MarkdownSegment[];
  startChildren: number[];
  /** How many table pieces each segment and those before it hold. */
  tablesThrough: number[];
}

/** A walk over a text's windows: where it is, the tree it joined and the share of the document it read. */
interface Walk {
  part: number;
  position: number;
  from: Cut | null;
  nextCut: number;
  assembly: WindowAssembly;
  share: DocumentShare;
  windows: WindowParse[];
}

const newWalk = (position: number): Walk => ({ part: 0, position, from: null, nextCut: 0, assembly: new WindowAssembly(), share: emptyShare(), windows: [] });

/** A walk that goes on apart from `walk`. */
function copyWalk(walk: Walk): Walk {
  const share = emptyShare();
  for (const [id, node] of walk.share.definitions) share.definitions.set(id, node);
  for (const [id, node] of walk.share.footnotes) share.footnotes.set(id, node);
  return { ...walk, assembly: walk.assembly.copy(), share, windows: [...walk.windows] };
}

export interface DocumentJob {
  step(): boolean;
  result(): ParsedMarkdown;
  remaining(): number;
}

export class DocumentParse {
  private text = "";
  private readonly scanner: BlockScanner;
  private readonly reader: BoundsReader;
  /** The block pass's cuts read for good, and the labels its definitions define, where. */
  private readonly cuts: Cut[] = [documentStart];
  private readonly labels: { links: [number, string][]; footnotes: [number, string][] } = { links: [], footnotes: [] };
  /** Windows parsed, by where they begin and what they read: kept while the text grows. */
  private windows = new Map<string, WindowParse>();
  private turned: TurnedBlocks[] = [];
  private segmentation: Segmentation = { segments: [], startChildren: [], tablesThrough: [] };
  private footer: readonly ElementContent[] = [];
  /** The windows of the lines read for good, joined: a longer text goes on from them. */
  private lasting: Walk | null = null;
  /** A job under way: a text that grows is parsed by one job at a time. */
  busy = false;
  /** A job that failed left what it kept as it was then: nothing goes on from it. */
  private broken = false;

  constructor(
    private readonly tools: DocumentTools,
    options: DocumentOptions = {},
  ) {
    this.scanner = new BlockScanner(tools.syntax, options.window, boundsGiveUp(() => this.text, tools.math));
    this.reader = new BoundsReader("", this.scanner.lines, tools.math);
  }

  /** Whether `text` goes on from the text this parse has read. */
  grows(text: string): boolean {
    return !this.broken && text.length >= this.text.length && text.startsWith(this.text);
  }

  /** A job that gives the result of `text`, which must go on from the text read so far; `handed` is told of
   * each text it hands the parser whole. */
  job(text: string, handed?: (source: string) => void): DocumentJob {
    if (!this.grows(text)) throw new Error("a parse goes on only with a text that extends its own");
    this.busy = true;
    this.text = text;
    this.reader.text = text;
    this.scanner.extend(text, false);
    const steps = this.steps(text, handed);
    let result: ParsedMarkdown | null = null;
    let remaining = text.length;
    return {
      step: () => {
        if (result) return true;
        try {
          const next = steps.next();
          if (next.done) {
            result = next.value;
            this.busy = false;
            return true;
          }
          remaining = next.value;
          return false;
        } catch (error) {
          this.busy = false;
          this.broken = true;
          throw error;
        }
      },
      result: () => {
        if (!result) throw new Error("the text is still being parsed");
        return result;
      },
      remaining: () => (result ? 0 : Math.max(1, remaining)),
    };
  }

  /** The steps of a text's parse, each yielding about how much is left; the last returns the result. */
  private *steps(text: string, handed?: (source: string) => void): Generator<number, ParsedMarkdown, void> {
    const { tools } = this;
    // The block pass as far as lines are whole, for good.
    for (;;) {
      const { region, waiting } = this.scanner.step();
      if (region) this.take(region, this.reader, this.cuts, this.labels);
      if (waiting) break;
      yield 2 * text.length - this.scanner.at.at;
    }
    // The rest of the text, read to its end apart.
    const reader = this.reader.clone();
    const cuts = [...this.cuts];
    const labels = { links: [...this.labels.links], footnotes: [...this.labels.footnotes] };
    const lasting = this.scanner.at;
    const rest = this.scanner.apart(boundsGiveUp(() => text, tools.math));
    rest.extend(text, true);
    for (;;) {
      const { region, waiting } = rest.step();
      if (region) this.take(region, reader, cuts, labels, lasting);
      if (waiting || (region && region.end >= text.length)) break;
      yield 2 * text.length - rest.at.at;
    }
    reader.end();
    const units = reader.units;
    const plain: PlainBlock[] = [];
    const parts = partsOf(units, plain, text);
    // A text that is one block shown as it is is shown as the text it is.
    if (parts.length === 1 && parts[0]!.placeholder) return { kind: "plain", bound: plain[0]!.bound };
    const defined = definedOutside(labels, units);

    // The windows read for good go on from where the last text's went, unless the document's definitions
    // answer a label one of them asked about otherwise now: then they are gone over again.
    if (this.lasting && this.lasting.windows.some((window) => !answeredAlike(window.asked, defined))) {
      // Those whose labels are answered alike are parsed as they were.
      for (const window of this.lasting.windows) this.windows.set(window.key, window);
      this.lasting = null;
    }
    this.lasting ??= newWalk(parts[0]?.start ?? 0);
    const parsed = new Map<string, WindowParse>();
    const parseOne = (part: TextPart, walk: Walk, until: Cut | null, key: string): WindowParse => {
      const known = this.windows.get(key);
      if (known && answeredAlike(known.asked, defined)) return known;
      return parseWindow(text, part, walk.position, walk.from, until, key, (source) => {
        handed?.(source);
        const { result, asked } = withDefinedLabels(defined, () => tools.parse(source));
        return { tree: result, asked };
      });
    };
    // A window that ends at a cut read for good reads text that a longer text has too (the block after the cut
    // ends where the pass read for good said), and a part shown as it is that ends there is read for good.
    const lastingEnd = lasting.at;
    for (const _ of this.walk(this.lasting, parts, cuts, parseOne, parsed, (end) => end <= lastingEnd)) yield text.length - this.lasting.position;
    const walk = copyWalk(this.lasting);
    for (const _ of this.walk(walk, parts, cuts, parseOne, parsed, () => true)) yield text.length - walk.position;
    this.windows = parsed;
    const { assembly, share } = walk;

    // The blocks turned into elements, in runs. A run turned last whose blocks are the same, and whose share of
    // the document coming in is the same as far as its elements depend on it, is kept; the rest are turned
    // anew, the last block in a run of its own (a growing text's last block is all that changes).
    const nodes = assembly.children;
    const earlier = new Map(this.turned.map((run) => [run.nodes[0], run] as const));
    this.restoreShare(share, 0);
    const turned: TurnedBlocks[] = [];
    let changed = -1;
    for (let first = 0; first < nodes.length; ) {
      const known = earlier.get(nodes[first]!);
      if (known && first + known.nodes.length <= nodes.length && known.nodes.every((node, index) => node === nodes[first + index]) && comesInAlike(known, share)) {
        turned.push(known);
        applyShare(share, known);
        first += known.nodes.length;
        continue;
      }
      if (changed < 0) changed = turned.length;
      // A new run ends where one turned last begins, so that the blocks after a change are found in runs again.
      let end = first + 1;
      while (end < nodes.length && end - first < blocksPerTurn && !earlier.has(nodes[end]!)) end++;
      if (end === nodes.length && end - first > 1) end -= 1;
      const run = nodes.slice(first, end);
      const entering = snapshotOf(share);
      const elements = tools.turner.blocks(run, share);
      turned.push({ nodes: run, elements, entering, ...snapshotOf(share), citesFootnotes: citesFootnotes(run), ownFormulas: share.formulas.count - entering.formulas });
      first = end;
      yield 1;
    }
    if (changed < 0) changed = turned.length;
    this.turned = turned;
    const footer = tools.turner.footer(share);
    return { kind: "tree", segments: this.segmented(turned, changed, footer, plain) };
  }

  /** Reads a region of the block pass: its blocks' bounds, its cut, and the labels it defines. */
  private take(region: BlockRegion, reader: BoundsReader, cuts: Cut[], labels: { links: [number, string][]; footnotes: [number, string][] }, from: Cut = documentStart) {
    if (region.cut !== documentStart && region.cut !== from) cuts.push(region.cut);
    reader.read(region);
    for (const token of region.tokens) {
      if (token.label === undefined) continue;
      (token.type === "definitionLabelString" ? labels.links : labels.footnotes).push([token.start, token.label]);
    }
  }

  /** The share of the document, its definitions all in `share`, as it was after its first `count` runs of
   * blocks were turned last. */
  private restoreShare(share: DocumentShare, count: number): void {
    const before = this.turned[count - 1];
    share.footnoteOrder.length = 0;
    share.footnoteCounts.clear();
    share.formulas.count = 0;
    if (!before) return;
    appendAll(share.footnoteOrder, before.footnoteOrder);
    for (const [id, times] of before.footnoteCounts) share.footnoteCounts.set(id, times);
    share.formulas.count = before.formulas;
  }

  /**
   * Goes on with `walk` over the parts' windows while `lasts` says what ends where a window's kept nodes (or a
   * part shown as it is) end may be taken: each window parsed (or known), added to the walk's tree, its
   * definitions to its share. Yields after each window parsed.
   */
  private *walk(walk: Walk, parts: readonly TextPart[], cuts: readonly Cut[], parseOne: (part: TextPart, walk: Walk, until: Cut | null, key: string) => WindowParse, parsed: Map<string, WindowParse>, lasts: (end: number) => boolean): Generator<void> {
    while (walk.part < parts.length) {
      const part = parts[walk.part]!;
      if (walk.position < part.start) [walk.position, walk.from] = [part.start, null];
      if (part.placeholder) {
        if (!lasts(part.end)) return;
        walk.assembly.placeholder(part.placeholder);
        walk.part += 1;
        continue;
      }
      if (walk.position >= part.end) {
        walk.part += 1;
        continue;
      }
      while (walk.nextCut < cuts.length && cuts[walk.nextCut]!.at <= walk.position) walk.nextCut++;
      const until = walk.nextCut < cuts.length && cuts[walk.nextCut]!.at < part.end ? cuts[walk.nextCut]! : null;
      const readTo = windowSpan(part, until);
      if (!lasts(until ? until.at : Infinity)) return;
      const key = `${walk.position}:${walk.from?.prefix.length ?? 0}:${readTo}:${until?.at ?? -1}`;
      const known = this.windows.get(key);
      const window = parseOne(part, walk, until, key);
      parsed.set(key, window);
      walk.windows.push(window);
      walk.assembly.add(window);
      collectDefinitions(window.kept, walk.share);
      walk.from = until;
      walk.position = until ? until.at : part.end;
      if (window !== known) yield;
    }
  }

  /**
   * The segments of the turned runs of blocks, in the root's children as the whole tree's turn gives them (a
   * line feed between each two elements of the runs, the list of footnotes after them): those made last
   * before the last segment that begins with a child before the first changed run's, and the rest made anew
   * from that child. A segment begun at a child was begun there for that child alone (the one before it had
   * no room for it), so the segments before it stand while it and what comes before it do. A block shown as
   * it is, a segment of its own; the line feeds the chain puts around it go with it.
   */
  private segmented(turned: readonly TurnedBlocks[], changedRun: number, footer: readonly ElementContent[], plain: readonly PlainBlock[]): MarkdownSegment[] {
    const children: RootContent[] = [];
    let changedAt = -1;
    turned.forEach((run, index) => {
      if (index === changedRun) changedAt = children.length;
      if (run.elements.length > 0 && children.length > 0) children.push({ type: "text", value: "\n" });
      // A run's own elements have their line feeds between them already.
      appendAll(children, run.elements);
    });
    if (changedAt < 0) changedAt = children.length;
    if (!sameFooter(this.footer, footer)) changedAt = Math.min(changedAt, children.length);
    this.footer = footer;
    appendAll(children, footer);

    const last = this.segmentation;
    let reuse = 0;
    let from = 0;
    for (let index = 0; index < last.segments.length; index++) {
      const begins = last.startChildren[index]!;
      if (begins >= changedAt) break;
      // A segment begun by a line feed goes on from the run the segments before it were made in.
      if (begins >= 0 && !isLineFeed(children[begins])) [reuse, from] = [index, begins];
    }
    const segments = last.segments.slice(0, reuse);
    const startChildren = last.startChildren.slice(0, reuse);
    const tablesThrough = last.tablesThrough.slice(0, reuse);
    let tables = tablesThrough.at(-1) ?? 0;

    let run: RootContent[] = [];
    let runStarts: number[] = [];
    const flush = () => {
      while (isLineFeed(run.at(-1))) {
        run.pop();
        runStarts.pop();
      }
      if (run.length === 0) return;
      const starts: number[] = [];
      const made = segmentTree({ type: "root", children: run }, undefined, starts, tables);
      made.forEach((segment, index) => {
        segments.push(segment);
        startChildren.push(starts[index]! >= 0 ? runStarts[starts[index]!]! : -1);
        tables += segment.tablePiece ? 1 : 0;
        tablesThrough.push(tables);
      });
      run = [];
      runStarts = [];
    };
    for (let index = from; index < children.length; index++) {
      const node = children[index]!;
      if (isPlaceholder(node)) {
        flush();
        const block = plain[Number(node.value.slice(placeholderMark.length))]!;
        segments.push(plainSegment(block.text, block.bound));
        startChildren.push(index);
        tablesThrough.push(tables);
      } else if (run.length > 0 || !isLineFeed(node) || segments.length === 0) {
        run.push(node);
        runStarts.push(index);
      }
    }
    flush();
    this.segmentation = { segments, startChildren, tablesThrough };
    return segments;
  }
}

/** Whether two lists of footnotes are the same elements. */
const sameFooter = (a: readonly ElementContent[], b: readonly ElementContent[]) => a.length === b.length && JSON.stringify(a) === JSON.stringify(b);

/** The parts of a text: runs of blocks parsed, and each block past a bound apart, shown as it is. */
export function partsOf(units: readonly BoundedUnit[], plain: PlainBlock[], text: string): TextPart[] {
  const parts: TextPart[] = [];
  for (const unit of units) {
    if (unit.passed) {
      const placeholder = { type: "html", value: `${placeholderMark}${plain.push({ text: text.slice(unit.start, unit.end), bound: unit.passed.bound }) - 1}` } as const;
      parts.push({ start: unit.start, end: unit.end, placeholder });
    } else if (parts.at(-1) && !parts.at(-1)!.placeholder) parts.at(-1)!.end = unit.end;
    else parts.push({ start: unit.start, end: unit.end });
  }
  return parts;
}

/** The labels the document defines outside the blocks shown as they are. */
function definedOutside(labels: { links: [number, string][]; footnotes: [number, string][] }, units: readonly BoundedUnit[]): DefinedLabels {
  const plain = units.filter((unit) => unit.passed);
  const shown = ([at]: [number, string]) => !plain.some((unit) => unit.start <= at && at < unit.end);
  return { links: new Set(labels.links.filter(shown).map(([, label]) => label)), footnotes: new Set(labels.footnotes.filter(shown).map(([, label]) => label)) };
}

export type { Root };
