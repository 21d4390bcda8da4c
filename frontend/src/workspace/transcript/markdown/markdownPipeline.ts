// Markdown text to the tree the page shows, in segments: the markdown component's own chain (remark with
// GitHub-flavoured markdown and math, rehype, KaTeX), run where it cannot hold up the page (a worker) and,
// for tests, in place. Nothing here touches the document or React.
//
// A text is parsed block by block (markdownUnits.ts), and each block's tree is kept: the parser's time
// grows faster than the text within one document, never across blocks parsed apart, and a streamed answer,
// once finished, is built from the trees of the blocks parsed while it streamed. A block past one of the
// bounds of what is formatted (markdownBounds.ts), or one the chain fails on, is shown as it is, apart: the
// blocks around it are formatted.
import type { Element, ElementContent, Root, RootContent } from "hast";
import { detachedCopy } from "../../../foundation/text/detachedCopy";
import type { Root as MdastRoot } from "mdast";
import rehypeKatex from "rehype-katex";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { unified, type PluggableList, type Processor } from "unified";
import { capCombiningMarks } from "../../textShaping/textShaping";
import { isBlank } from "./blockBoundaries";
import { katexOptions, rehypeBoundedMathOutput, rehypeBoundedMathSource } from "./boundedMath";
import { remarkBoundedNesting } from "./boundedNesting";
import { groupedBlock, type GroupedBlock } from "./groupedBlocks";
import { joinFootnotes } from "./footnotes";
import { blockBound, markdownLimits, type MarkdownBound } from "./markdownBounds";
import { markdownUnits } from "./markdownUnits";
import type { MarkdownSettingsName, ParsedMarkdown } from "./parsedMarkdown";
import { plainSegment, segmentTree, type MarkdownSegment } from "./segmentTree";
import { rehypeTaskListLabels } from "./taskListLabels";

const elementsOf = (nodes: readonly (Root["children"][number] | Element["children"][number])[]): Element[] =>
  nodes.filter((node): node is Element => node.type === "element");

type Part = "head" | "rows" | "items" | "loose-items";

/**
 * Keeps of the tree's table or list only the part that a group renders into the one table or list of its
 * block, and the list of footnotes that its references have, which goes to the end of the text.
 */
function rehypeOnlyPart(part: Part) {
  return (tree: Root) => {
    const [top, ...others] = elementsOf(tree.children);
    if (!top) return;
    const parts = part === "head" ? elementsOf(top.children).filter((node) => node.tagName === "thead")
      : part === "rows" ? elementsOf(top.children).filter((node) => node.tagName === "tbody").flatMap((body) => elementsOf(body.children))
      : elementsOf(top.children);
    tree.children = [...parts, ...others.filter((node) => node.tagName === "section")];
  };
}

/** A group of the items of a loose list: loose as the list is, whether its own items are apart or not. */
function remarkLooseList() {
  return (tree: MdastRoot) => {
    const [list] = tree.children;
    if (list?.type === "list") list.spread = true;
  };
}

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

type Base = "chat" | "document";

const plugins: Record<Base, { remark: PluggableList; rehype: PluggableList }> = {
  chat: {
    remark: [remarkBoundedNesting, remarkGfm, remarkMath],
    rehype: [rehypeTaskListLabels, rehypeBoundedMathSource, [rehypeKatex, katexOptions], rehypeBoundedMathOutput, rehypeCappedMarks],
  },
  // Documents: GitHub-flavoured markdown without math.
  document: { remark: [remarkBoundedNesting, remarkGfm], rehype: [rehypeTaskListLabels, rehypeCappedMarks] },
};

type MarkdownProcessor = Processor<MdastRoot, MdastRoot, Root>;

/** Each chain is set up once and used for every text: the syntax tables are built once, not per text. */
const processors = new Map<string, MarkdownProcessor>();
function processorFor(base: Base, part: Part | null): MarkdownProcessor {
  const key = `${base}:${part}`;
  let processor = processors.get(key);
  if (!processor) {
    const { remark, rehype } = plugins[base];
    // As the markdown component builds it: raw HTML is kept in the tree here and skipped or shown as text
    // where the tree becomes elements.
    processor = unified()
      .use(remarkParse)
      .use(part === "loose-items" ? [...remark, remarkLooseList] : remark)
      .use(remarkRehype, { allowDangerousHtml: true })
      .use(part ? [...rehype, [rehypeOnlyPart, part]] : rehype)
      .freeze() as unknown as MarkdownProcessor;
    processors.set(key, processor);
  }
  return processor;
}

const settingsParts: Record<MarkdownSettingsName, [Base, Part | null]> = {
  chat: ["chat", null],
  "chat-head": ["chat", "head"],
  "chat-rows": ["chat", "rows"],
  "chat-items": ["chat", "items"],
  "chat-loose-items": ["chat", "loose-items"],
  document: ["document", null],
};

/** The top-level nodes of `text` parsed whole under the chain and part. */
function parseWhole(text: string, base: Base, part: Part | null): RootContent[] {
  const processor = processorFor(base, part);
  return (processor.runSync(processor.parse(text)) as Root).children;
}

/** Trees of the blocks parsed so far, by chain, part and text, dropped least recently used first. */
export interface BlockTrees {
  get(key: string): readonly RootContent[] | undefined;
  set(key: string, nodes: readonly RootContent[]): void;
}

/** Keeps the trees of blocks of up to `characters` characters of text in all. */
export function createBlockTrees(characters = 3_000_000): BlockTrees {
  const kept = new Map<string, readonly RootContent[]>();
  let size = 0;
  return {
    get(key) {
      const nodes = kept.get(key);
      if (nodes) {
        kept.delete(key);
        kept.set(key, nodes);
      }
      return nodes;
    },
    set(key, nodes) {
      if (key.length > characters || kept.has(key)) return;
      // A key holds a block cut from the text asked for: a copy keeps nothing else of that text.
      kept.set(detachedCopy(key), nodes);
      size += key.length;
      for (const [oldest] of kept) {
        if (size <= characters) break;
        kept.delete(oldest);
        size -= oldest.length;
      }
    },
  };
}

/** The trees of the page's worker: one text's blocks are parsed once, whoever asks for them. */
const sharedTrees = createBlockTrees();

function keptParse(trees: BlockTrees, text: string, base: Base, part: Part | null): readonly RootContent[] {
  const key = `${base}:${part ?? ""}\u0000${text}`;
  let nodes = trees.get(key);
  if (!nodes) {
    nodes = parseWhole(text, base, part);
    trees.set(key, nodes);
  }
  return nodes;
}

const isElement = (node: RootContent): node is Element => node.type === "element";

/** Nodes between line feeds, as the tree of a whole document holds a table's or a list's parts. */
function wrapped(nodes: Element[]): ElementContent[] {
  const lineFeed = (): ElementContent => ({ type: "text", value: "\n" });
  return [lineFeed(), ...nodes.flatMap((node) => [node, lineFeed()])];
}

/**
 * A long table or list of one block, parsed group by group and joined into the one element it is: its time
 * grows with its rows or items alone. The groups are the very texts a streaming answer parses them as. The
 * lists of footnotes of its groups follow it.
 */
function parseGrouped(grouped: GroupedBlock, base: Base, trees: BlockTrees, definitions: (text: string) => string): RootContent[] {
  const footnotes: RootContent[] = [];
  const parsed = (text: string, part: Part) => {
    const parts: Element[] = [];
    for (const node of keptParse(trees, definitions(text), base, part).filter(isElement)) {
      if (node.tagName === "section") footnotes.push({ type: "text", value: "\n" }, node);
      else parts.push(node);
    }
    return parts;
  };
  let element: Element;
  if (grouped.kind === "table") {
    const head = parsed(grouped.head, "head");
    const rows = grouped.groups.flatMap((group) => parsed(grouped.head + group, "rows"));
    const body: Element = { type: "element", tagName: "tbody", properties: {}, children: wrapped(rows) };
    element = { type: "element", tagName: "table", properties: {}, children: wrapped([...head, body]) };
  } else {
    const items = grouped.groups.flatMap((group) => parsed(group, grouped.loose ? "loose-items" : "items"));
    const properties: Element["properties"] = grouped.ordered && grouped.start !== 1 ? { start: grouped.start } : {};
    if (grouped.tasks) properties.className = ["contains-task-list"];
    element = { type: "element", tagName: grouped.ordered ? "ol" : "ul", properties, children: wrapped(items) };
  }
  return [element, ...footnotes];
}

/** A block shown as it is, and the bound it passed (none when the chain failed on it). */
interface PlainBlock {
  text: string;
  bound: MarkdownBound | null;
}

/** A block of a text: its tree, or it shown as it is. */
type Block = readonly RootContent[] | PlainBlock;
const isPlain = (block: Block | undefined): block is PlainBlock => block !== undefined && !Array.isArray(block);

/**
 * The segments of a text's blocks in order: the trees of the blocks formatted, between line feeds as the
 * tree of a whole document holds its blocks, and each block shown as it is, a segment of its own. With
 * `footnotes`, the references are numbered across the blocks and their footnotes listed at the end.
 */
function segmentsOf(blocks: readonly Block[], footnotes: boolean): MarkdownSegment[] {
  let parts = blocks;
  if (footnotes) {
    const joined = joinFootnotes(blocks.filter((block): block is readonly RootContent[] => !isPlain(block)));
    let next = 0;
    parts = blocks.map((block) => (isPlain(block) ? block : joined.blocks[next++]!));
    if (joined.footnotes) parts = [...parts, [joined.footnotes]];
  }
  const segments: MarkdownSegment[] = [];
  let children: RootContent[] = [];
  const flush = () => {
    if (children.length > 0) segments.push(...segmentTree({ type: "root", children }));
    children = [];
  };
  for (const part of parts) {
    if (isPlain(part)) {
      flush();
      segments.push(plainSegment(part.text, part.bound));
      continue;
    }
    if (children.length > 0 && part.length > 0) children.push({ type: "text", value: "\n" });
    for (const node of part) children.push(node);
  }
  flush();
  return segments;
}

/** A text being parsed a block at a time, so that the worker can answer other texts between its blocks. */
export interface MarkdownJob {
  /** Parses the next block, or, after the last, joins the trees: true once the result is known. */
  step(): boolean;
  /** The result, once `step` said it is known. */
  result(): ParsedMarkdown;
  /** About how many characters are still to parse. */
  remaining(): number;
}

export function markdownJob(text: string, settings: MarkdownSettingsName, trees: BlockTrees = sharedTrees): MarkdownJob {
  const [base, part] = settingsParts[settings];
  const plain = (bound: MarkdownBound): MarkdownJob => {
    const result: ParsedMarkdown = { kind: "plain", bound };
    return { step: () => true, result: () => result, remaining: () => 0 };
  };
  if (text.length > markdownLimits.length) return plain("length");
  if (part) {
    // A group of a long table or list, shown within it: past a bound, it is shown as it is there.
    const passed = blockBound(text, base === "chat");
    if (passed) return plain(passed.bound);
    let result: ParsedMarkdown | null = null;
    return {
      step() {
        result = { kind: "tree", segments: segmentTree({ type: "root", children: [...keptParse(trees, text, base, part)] }) };
        return true;
      },
      result() {
        if (!result) throw new Error("the text is still being parsed");
        return result;
      },
      remaining: () => (result ? 0 : text.length),
    };
  }
  const { units, footnotes } = markdownUnits(text);
  const blocks: Block[] = [];
  let next = 0;
  let left = text.length;
  let result: ParsedMarkdown | null = null;
  return {
    step() {
      if (result) return true;
      const unit = units[next++];
      if (!unit) {
        const [only] = blocks;
        // A text that is one block shown as it is is shown as the text it is: nothing of it to hand over.
        result = blocks.length === 1 && isPlain(only) && only.text === text ? { kind: "plain", bound: only.bound } : { kind: "tree", segments: segmentsOf(blocks, footnotes) };
        return true;
      }
      left -= unit.text.length;
      // Blank lines alone, as after a fenced block, hold nothing.
      if (isBlank(unit.text)) return false;
      const passed = blockBound(unit.text, base === "chat");
      if (passed) {
        blocks.push({ text: unit.text, bound: passed.bound });
        return false;
      }
      try {
        const grouped = groupedBlock(unit.text);
        blocks.push(grouped ? parseGrouped(grouped, base, trees, unit.definitions) : keptParse(trees, unit.definitions(unit.text), base, null));
      } catch {
        // Whatever the chain cannot handle in a block (a stack too deep, say) shows that block as it is.
        blocks.push({ text: unit.text, bound: null });
      }
      return false;
    },
    result() {
      if (!result) throw new Error("the text is still being parsed");
      return result;
    },
    remaining: () => Math.max(0, left),
  };
}

/** The text parsed as one document, as the chain alone would: what parsing it block by block gives too. */
export function parseAsOneDocument(text: string, settings: MarkdownSettingsName): ParsedMarkdown {
  const [base, part] = settingsParts[settings];
  return { kind: "tree", segments: segmentTree({ type: "root", children: parseWhole(text, base, part) }) };
}

/** The text's tree under the settings, in segments, or the bound it passed. Throws what the chain throws. */
export function parseMarkdown(text: string, settings: MarkdownSettingsName, trees?: BlockTrees): ParsedMarkdown {
  const job = markdownJob(text, settings, trees);
  while (!job.step());
  return job.result();
}
