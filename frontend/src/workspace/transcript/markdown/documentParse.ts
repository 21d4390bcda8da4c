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
  /** Told of each text the parser is handed whole. */
  handed?(source: string): void;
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

/** A run of top-level blocks turned into elements together, and the share of the document after it. */
interface TurnedBlocks {
  nodes: readonly MdastContent[];
  elements: ElementContent[];
  footnoteOrder: string[];
  footnoteCounts: Map<string, number>;
  formulas: number;
}

/** How many blocks are turned together at most: one turn has a cost of its own. */
const blocksPerTurn = 64;

/** The segments last made, and for each, the run of blocks whose first element begins it (-1: none does). */
interface Segmentation {
  segments: MarkdownSegment[];
  startBlocks: number[];
  /** How many table pieces each segment and those before it hold. */
  tablesThrough: number[];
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
  private segmentation: Segmentation = { segments: [], startBlocks: [], tablesThrough: [] };
  /** A job under way: a text that grows is parsed by one job at a time. */
  busy = false;

  constructor(
    private readonly tools: DocumentTools,
    private readonly options: DocumentOptions = {},
  ) {
    this.scanner = new BlockScanner(tools.syntax, options.window, boundsGiveUp(() => this.text, tools.math));
    this.reader = new BoundsReader("", this.scanner.lines, tools.math);
  }

  /** Whether `text` goes on from the text this parse has read. */
  grows(text: string): boolean {
    return text.length >= this.text.length && text.startsWith(this.text);
  }

  /** A job that gives the result of `text`, which must go on from the text read so far. */
  job(text: string): DocumentJob {
    if (!this.grows(text)) throw new Error("a parse goes on only with a text that extends its own");
    this.busy = true;
    this.text = text;
    this.reader.text = text;
    this.scanner.extend(text, false);
    const steps = this.steps(text);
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
  private *steps(text: string): Generator<number, ParsedMarkdown, void> {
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
    const rest = new BlockScanner(tools.syntax, this.options.window, boundsGiveUp(() => text, tools.math), lasting, this.scanner.lines);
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
    const assembly = new WindowAssembly();
    const kept = new Map<string, WindowParse>();
    let nextCut = 0;
    for (const part of parts) {
      if (part.placeholder) {
        assembly.placeholder(part.placeholder);
        continue;
      }
      let position = part.start;
      let from: Cut | null = null;
      while (position < part.end) {
        while (nextCut < cuts.length && cuts[nextCut]!.at <= position) nextCut++;
        const until = nextCut < cuts.length && cuts[nextCut]!.at < part.end ? cuts[nextCut]! : null;
        const key = `${position}:${from?.prefix.length ?? 0}:${windowSpan(part, until)}:${until?.at ?? -1}`;
        let window = this.windows.get(key);
        if (!window || !answeredAlike(window.asked, defined)) {
          window = parseWindow(text, part, position, from, until, (source) => {
            this.options.handed?.(source);
            const { result, asked } = withDefinedLabels(defined, () => tools.parse(source));
            return { tree: result, asked };
          });
          yield text.length - position;
        }
        // A window that reads only lines read for good is kept for the longer texts to come.
        if (window.readTo <= lasting.at && until && until.at <= lasting.at) kept.set(key, window);
        assembly.add(window);
        from = until;
        position = until ? until.at : part.end;
      }
    }
    this.windows = kept;

    // The blocks turned into elements, in runs: the runs last turned whose blocks are the same kept, the rest
    // turned anew, the last block in a run of its own (a growing text's last block is all that changes).
    const nodes = assembly.children;
    let same = 0;
    let covered = 0;
    for (const run of this.turned) {
      if (covered + run.nodes.length > nodes.length || run.nodes.some((node, index) => node !== nodes[covered + index])) break;
      same += 1;
      covered += run.nodes.length;
    }
    const share = this.shareAfter(same, nodes);
    const turned = this.turned.slice(0, same);
    for (let first = covered; first < nodes.length; ) {
      const end = first < nodes.length - 1 ? Math.min(first + blocksPerTurn, nodes.length - 1) : nodes.length;
      const run = nodes.slice(first, end);
      const elements = tools.turner.blocks(run, share);
      turned.push({ nodes: run, elements, footnoteOrder: [...share.footnoteOrder], footnoteCounts: new Map(share.footnoteCounts), formulas: share.formulas.count });
      first = end;
      yield 1;
    }
    this.turned = turned;
    const footer = tools.turner.footer(share);
    return { kind: "tree", segments: this.segmented(turned, same, footer, plain) };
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

  /** The share of the document after its first `count` runs of blocks, as they were turned last. */
  private shareAfter(count: number, nodes: readonly MdastContent[]): DocumentShare {
    const share = emptyShare();
    collectDefinitions(nodes, share);
    const before = this.turned[count - 1];
    if (before) {
      share.footnoteOrder.push(...before.footnoteOrder);
      for (const [id, times] of before.footnoteCounts) share.footnoteCounts.set(id, times);
      share.formulas.count = before.formulas;
    }
    return share;
  }

  /**
   * The segments of the turned runs of blocks: those made last before the first segment that a changed run
   * (from `changed`) is in, and the rest made anew from the run that begins that segment. A block shown as
   * it is, a segment of its own; the line feeds the chain puts around it go with it.
   */
  private segmented(turned: readonly TurnedBlocks[], changed: number, footer: readonly ElementContent[], plain: readonly PlainBlock[]): MarkdownSegment[] {
    const last = this.segmentation;
    let reuse = 0;
    let from = 0;
    // A segment that a block unchanged begins was begun there for the same pieces before it and the same
    // first piece of that block: the segments before it stand.
    for (let index = 0; index < last.segments.length; index++) {
      const begins = last.startBlocks[index]!;
      if (begins >= changed) break;
      if (begins >= 0) [reuse, from] = [index, begins];
    }
    const segments = last.segments.slice(0, reuse);
    const startBlocks = last.startBlocks.slice(0, reuse);
    const tablesThrough = last.tablesThrough.slice(0, reuse);
    let tables = tablesThrough.at(-1) ?? 0;

    // The root's children from that block on, and which of them begins a block.
    const children: RootContent[] = [];
    const beginsBlock: number[] = [];
    for (let index = from; index < turned.length; index++) {
      // A run's own elements have their line feeds between them already.
      const { elements } = turned[index]!;
      if (elements.length > 0 && children.length > 0) {
        children.push({ type: "text", value: "\n" });
        beginsBlock.push(-1);
      }
      elements.forEach((element, at) => {
        children.push(element);
        beginsBlock.push(at === 0 ? index : -1);
      });
    }
    for (const element of footer) {
      children.push(element);
      beginsBlock.push(-1);
    }

    let run: RootContent[] = [];
    let runBlocks: number[] = [];
    const flush = () => {
      while (isLineFeed(run.at(-1))) {
        run.pop();
        runBlocks.pop();
      }
      if (run.length === 0) return;
      const starts: number[] = [];
      const made = segmentTree({ type: "root", children: run }, undefined, starts, tables);
      made.forEach((segment, index) => {
        segments.push(segment);
        startBlocks.push(starts[index]! >= 0 ? runBlocks[starts[index]!]! : -1);
        tables += segment.tablePiece ? 1 : 0;
        tablesThrough.push(tables);
      });
      run = [];
      runBlocks = [];
    };
    children.forEach((node, index) => {
      if (isPlaceholder(node)) {
        flush();
        const block = plain[Number(node.value.slice(placeholderMark.length))]!;
        segments.push(plainSegment(block.text, block.bound));
        startBlocks.push(beginsBlock[index]!);
        tablesThrough.push(tables);
      } else if (run.length > 0 || !isLineFeed(node) || segments.length === 0) {
        run.push(node);
        runBlocks.push(beginsBlock[index]!);
      }
    });
    flush();
    this.segmentation = { segments, startBlocks, tablesThrough };
    return segments;
  }
}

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
