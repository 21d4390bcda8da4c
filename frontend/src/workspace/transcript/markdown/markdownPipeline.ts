// Markdown text to the tree the page shows, in segments: the markdown component's own chain (remark with
// GitHub-flavoured markdown and math, rehype, KaTeX), run where it cannot hold up the page (a worker) and,
// for tests, in place. Nothing here touches the document or React.
//
// A text is the one document it is. The parser's block pass reads where its blocks are (blockStructure.ts), a
// stretch at a time, and with them the bounds of what is formatted (markdownBounds.ts) and the document's
// definitions; its syntax tree is then parsed a window at a time between the block pass's cuts
// (documentWindows.ts), since the parser's time grows faster than the text within one parse, and turned into
// elements whole, so that its definitions, footnotes and numbering are the document's. A block past one of
// the bounds is shown as it is, apart: the text around it is formatted.
import type { Element, Root, RootContent } from "hast";
import type { Root as MdastRoot } from "mdast";
import { defaultHandlers, type Handler } from "mdast-util-to-hast";
import rehypeKatex from "rehype-katex";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { unified, type PluggableList, type Processor } from "unified";
import { capCombiningMarks } from "../../textShaping/textShaping";
import { katexOptions, rehypeBoundedMathOutput, rehypeBoundedMathSource } from "./boundedMath";
import { blockTurner } from "./documentHast";
import { DocumentParse, placeholderMark, type DocumentJob, type DocumentOptions, type DocumentTools, type PlainBlock } from "./documentParse";
import { boundedUnits, markdownLimits, type BoundedUnit } from "./markdownBounds";
import { markdownSyntax, remarkPlugins, type MarkdownBase } from "./markdownSyntax";
import type { MarkdownSettingsName, ParsedMarkdown } from "./parsedMarkdown";
import { plainSegment, segmentTree, type MarkdownSegment } from "./segmentTree";
import { rehypeTaskListLabels } from "./taskListLabels";
import { appendAll } from "../../../foundation/arrays";

/**
 * Caps the combining marks of every text but code's, as the page shows them, so that a segment's size says
 * how much it shows (100,000 marks on one letter show as a few). Code keeps its text, which its copy button
 * copies; it is capped where it is shown.
 */
function rehypeCappedMarks() {
  return (tree: Root) => {
    const pending: (Root | Element)[] = [tree];
    while (pending.length > 0) {
      const parent = pending.pop()!;
      for (const child of parent.children) {
        if (child.type === "text") child.value = capCombiningMarks(child.value);
        else if (child.type === "element" && child.tagName !== "code" && child.tagName !== "pre") pending.push(child);
      }
    }
  };
}

type Base = MarkdownBase;

const rehypePlugins: Record<Base, PluggableList> = {
  chat: [rehypeTaskListLabels, rehypeBoundedMathSource, [rehypeKatex, katexOptions], rehypeBoundedMathOutput, rehypeCappedMarks],
  // Documents: no formulas.
  document: [rehypeTaskListLabels, rehypeCappedMarks],
};

type MarkdownProcessor = Processor<MdastRoot, MdastRoot, Root>;

/**
 * A list item as the chain makes it, told once per list whether the list is loose: the chain's own handler
 * reads the whole list again for each of its items, a time that grows with the square of a long list.
 */
function listItemOf(looseness: WeakMap<object, boolean>): Handler {
  const listItem = defaultHandlers.listItem as Handler;
  return (state, node, parent) => {
    if (parent?.type !== "list") return listItem(state, node, parent);
    let loose = looseness.get(parent);
    if (loose === undefined) {
      loose = Boolean(parent.spread) || parent.children.some((item) => (item.spread === null || item.spread === undefined ? item.children.length > 1 : item.spread));
      looseness.set(parent, loose);
    }
    // A list that says it is loose, or a tight one without items: what the handler reads of the list.
    return listItem(state, node, { type: "list", spread: loose, children: [] });
  };
}

/** Each chain is set up once and used for every text: the syntax tables are built once, not per text. */
const processors = new Map<Base, MarkdownProcessor>();
function processorFor(base: Base): MarkdownProcessor {
  let processor = processors.get(base);
  if (!processor) {
    // As the markdown component builds it: raw HTML is kept in the tree here and skipped or shown as text
    // where the tree becomes elements.
    processor = unified()
      .use(remarkParse)
      .use(remarkPlugins[base])
      .use(remarkRehype, { allowDangerousHtml: true, handlers: { listItem: listItemOf(new WeakMap()) } })
      .use(rehypePlugins[base])
      .freeze() as unknown as MarkdownProcessor;
    processors.set(base, processor);
  }
  return processor;
}

/** The top-level nodes of `text` parsed whole under the chain. */
function parseWhole(text: string, base: Base): RootContent[] {
  const processor = processorFor(base);
  return (processor.runSync(processor.parse(text)) as Root).children;
}

const isPlaceholder = (node: RootContent): node is RootContent & { value: string } => (node as { type: string }).type === "raw" && (node as { value: string }).value.startsWith(placeholderMark);

const isLineFeed = (node: RootContent | undefined) => node?.type === "text" && node.value === "\n";

/**
 * The segments of a text's tree, with each block shown as it is, a segment of its own, where its placeholder
 * stands; the line feeds the chain puts around the placeholder go with it.
 */
function segmentsOf(tree: Root, plain: readonly PlainBlock[]): MarkdownSegment[] {
  if (plain.length === 0) return segmentTree(tree);
  const segments: MarkdownSegment[] = [];
  let children: RootContent[] = [];
  const flush = () => {
    while (isLineFeed(children.at(-1))) children.pop();
    if (children.length > 0) appendAll(segments, segmentTree({ type: "root", children }));
    children = [];
  };
  for (const node of tree.children) {
    if (isPlaceholder(node)) {
      flush();
      const block = plain[Number(node.value.slice(placeholderMark.length))]!;
      segments.push(plainSegment(block.text, block.bound));
    } else if (children.length > 0 || !isLineFeed(node) || segments.length === 0) {
      children.push(node);
    }
  }
  flush();
  return segments;
}

/** A text being parsed a window at a time, so that the worker can answer other texts between its windows. */
export interface MarkdownJob {
  /** Parses the next window, or builds the tree: true once the result is known. */
  step(): boolean;
  /** The result, once `step` said it is known. */
  result(): ParsedMarkdown;
  /** About how many characters are still to parse. */
  remaining(): number;
  /** The parse of the whole text, which a longer text extending it can go on from. */
  document?: DocumentParse;
}

/** A job whose result is known at once, or after one step. */
function oneStep(work: () => ParsedMarkdown, length: number): MarkdownJob {
  let result: ParsedMarkdown | null = null;
  return {
    step() {
      result ??= work();
      return true;
    },
    result() {
      if (!result) throw new Error("the text is still being parsed");
      return result;
    },
    remaining: () => (result ? 0 : length),
  };
}

/**
 * Each block of the text parsed as a document of its own, those the chain fails on shown as they are: what a
 * text shows when the chain fails on the whole, so that one block it cannot handle (a stack too deep, say)
 * leaves the blocks around it formatted. Definitions and footnotes then reach only their own block.
 */
function blockByBlock(text: string, units: readonly BoundedUnit[], base: Base): MarkdownJob {
  const blocks: (RootContent[] | PlainBlock)[] = [];
  let next = 0;
  // Asked at every step of every job the worker holds: counted down, not summed each time.
  let remaining = text.length;
  let result: ParsedMarkdown | null = null;
  return {
    step() {
      if (result) return true;
      const unit = units[next++];
      if (unit) {
        const block = text.slice(unit.start, unit.end);
        remaining -= block.length;
        if (unit.passed) blocks.push({ text: block, bound: unit.passed.bound });
        else if (block.trim() !== "") {
          try {
            blocks.push(parseWhole(block, base));
          } catch {
            blocks.push({ text: block, bound: null });
          }
        }
        return false;
      }
      const plain: PlainBlock[] = [];
      const children: RootContent[] = [];
      for (const block of blocks) {
        if (children.length > 0) children.push({ type: "text", value: "\n" });
        if (Array.isArray(block)) appendAll(children, block);
        else children.push({ type: "raw", value: `${placeholderMark}${plain.push(block) - 1}` } as unknown as RootContent);
      }
      result = { kind: "tree", segments: segmentsOf({ type: "root", children }, plain) };
      return true;
    },
    result() {
      if (!result) throw new Error("the text is still being parsed");
      return result;
    },
    remaining: () => (result ? 0 : Math.max(1, remaining)),
  };
}

export interface MarkdownJobOptions extends DocumentOptions {
  /** Told of each text the parser is handed whole (the benchmarks read how large one parse is). */
  handed?(source: string): void;
}

/** What a parse of a whole text needs of the chain under `base`: made once, used for every text. */
const toolsByBase = new Map<Base, DocumentTools>();
function toolsFor(base: Base): DocumentTools {
  let tools = toolsByBase.get(base);
  if (!tools) {
    const parser = processorFor(base);
    const formulaCount: { current: { count: number } | null } = { current: null };
    const remark = unified().use(remarkPlugins[base]).freeze() as unknown as Processor<MdastRoot, MdastRoot, MdastRoot>;
    const rehype = unified()
      .use(rehypePlugins[base].map((plugin) => (plugin === rehypeBoundedMathSource ? [rehypeBoundedMathSource, { counted: formulaCount }] : plugin)) as PluggableList)
      .freeze() as unknown as Processor<Root, Root, Root>;
    tools = {
      syntax: markdownSyntax(base),
      math: base === "chat",
      parse: (source) => parser.parse(source),
      turner: blockTurner(remark, rehype, { allowDangerousHtml: true, handlers: { listItem: listItemOf(new WeakMap()) } }, formulaCount),
    };
    toolsByBase.set(base, tools);
  }
  return tools;
}

/**
 * A job of the whole text as one document: `parse`, given, goes on from an earlier text that this one
 * extends (a streaming answer's), otherwise it begins anew. Whatever the chain cannot handle in the whole (a
 * stack too deep, say) is looked for block by block.
 */
export function markdownJob(text: string, settings: MarkdownSettingsName, options: MarkdownJobOptions = {}, parse?: DocumentParse): MarkdownJob {
  const base: Base = settings;
  const math = base === "chat";
  if (text.length > markdownLimits.length) return oneStep(() => ({ kind: "plain", bound: "length" }), 0);
  // The parse to go on from is taken when the job begins: another job may have taken it meanwhile.
  let document: DocumentParse | undefined;
  let job: DocumentJob | null = null;
  let fallback: MarkdownJob | null = null;
  let result: ParsedMarkdown | null = null;
  const work: MarkdownJob = {
    step() {
      if (result) return true;
      if (fallback) {
        if (!fallback.step()) return false;
        result = fallback.result();
        return true;
      }
      try {
        if (!job) {
          document = parse && !parse.busy && parse.grows(text) ? parse : new DocumentParse(toolsFor(base), options);
          work.document = document;
          job = document.job(text, options.handed);
        }
        if (!job.step()) return false;
        result = job.result();
        return true;
      } catch {
        // A parse that failed is not gone on from.
        work.document = undefined;
        fallback = blockByBlock(text, boundedUnits(text, math), base);
        return false;
      }
    },
    result() {
      if (!result) throw new Error("the text is still being parsed");
      return result;
    },
    remaining: () => (result ? 0 : fallback ? fallback.remaining() : job ? job.remaining() : text.length),
  };
  return work;
}

/** The parses of the texts last parsed, which a text that extends one of them goes on from: a streaming
 * answer's texts, each asked for as it has grown. */
export function createParseKeeper(kept = 4) {
  const parses: { settings: MarkdownSettingsName; text: string; parse: DocumentParse }[] = [];
  return {
    /** The kept parse that `text` goes on from: the longest text it extends. */
    parseFor(settings: MarkdownSettingsName, text: string): DocumentParse | undefined {
      let found: (typeof parses)[number] | undefined;
      for (const entry of parses) if (entry.settings === settings && !entry.parse.busy && entry.parse.grows(text) && (!found || entry.text.length > found.text.length)) found = entry;
      return found?.parse;
    },
    /** Keeps the parse a job of `text` made, the latest last. */
    keep(settings: MarkdownSettingsName, text: string, parse: DocumentParse | undefined): void {
      if (!parse) return;
      const index = parses.findIndex((entry) => entry.parse === parse);
      if (index >= 0) parses.splice(index, 1);
      parses.push({ settings, text, parse });
      if (parses.length > kept) parses.shift();
    },
  };
}

/** The text parsed as one document, as the chain alone would: what `parseMarkdown` gives too. */
export function parseAsOneDocument(text: string, settings: MarkdownSettingsName): ParsedMarkdown {
  return { kind: "tree", segments: segmentTree({ type: "root", children: parseWhole(text, settings) }) };
}

/** The text's tree under the settings, in segments, or the bound it passed. Throws what the chain throws. */
export function parseMarkdown(text: string, settings: MarkdownSettingsName, options?: MarkdownJobOptions): ParsedMarkdown {
  const job = markdownJob(text, settings, options);
  while (!job.step());
  return job.result();
}
