// Markdown text to the tree the page shows, in segments: the markdown component's own chain (remark with
// GitHub-flavoured markdown and math, rehype, KaTeX), run where it cannot hold up the page (a worker) and,
// for tests, in place. Nothing here touches the document or React.
import type { Element, Root } from "hast";
import type { Root as MdastRoot } from "mdast";
import rehypeKatex from "rehype-katex";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { unified, type PluggableList, type Processor } from "unified";
import { capCombiningMarks } from "../textShaping/textShaping";
import { stableBlockEnds } from "./blockBoundaries";
import { countFormulasAnew, katexOptions, rehypeBoundedMathOutput, rehypeBoundedMathSource } from "./boundedMath";
import { remarkBoundedNesting } from "./boundedNesting";
import { groupedBlock, type GroupedBlock } from "./groupedBlocks";
import type { MarkdownSettingsName, ParsedMarkdown } from "./parsedMarkdown";
import { segmentTree } from "./segmentTree";
import { rehypeTaskListLabels } from "./taskListLabels";

const elementsOf = (nodes: readonly (Root["children"][number] | Element["children"][number])[]): Element[] =>
  nodes.filter((node): node is Element => node.type === "element");

type Part = "head" | "rows" | "items";

/** Keeps of the tree's table or list only the part that a group renders into the one table or list of its block. */
function rehypeOnlyPart(part: Part) {
  return (tree: Root) => {
    const [top] = elementsOf(tree.children);
    if (!top) return;
    const parts = part === "head" ? elementsOf(top.children).filter((node) => node.tagName === "thead")
      : part === "rows" ? elementsOf(top.children).filter((node) => node.tagName === "tbody").flatMap((body) => elementsOf(body.children))
      : elementsOf(top.children);
    tree.children = parts;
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
      .use(remark)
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
  document: ["document", null],
};

function parseWhole(text: string, base: Base, part: Part | null): Root {
  const processor = processorFor(base, part);
  return processor.runSync(processor.parse(text)) as Root;
}

/** Below this a text is parsed in one piece. */
const wholeTextLength = 16_000;
/** About how much text one piece of a longer text holds. */
const chunkLength = 16_000;

/**
 * What only a parse of the whole text gets right: a link or footnote definition (it names a target for
 * text anywhere), and an HTML block that may hold blank lines (a comment, say).
 */
const wholeTextSyntax = /^ {0,3}(?:\[[^\]\n]+\]:|<(?:!--|\?|![A-Za-z]|!\[CDATA\[|(?:pre|script|style|textarea)(?=[\s>]|$)))/im;

/** A long table or list of one block, parsed group by group and joined into the one element it is. */
function parseGrouped(grouped: GroupedBlock, base: Base): Element {
  if (grouped.kind === "table") {
    const head = parseWhole(grouped.head, base, "head").children.filter((node) => node.type === "element");
    const rows = grouped.groups.flatMap((group) => parseWhole(grouped.head + group, base, "rows").children.filter((node) => node.type === "element"));
    return { type: "element", tagName: "table", properties: {}, children: [...head, { type: "element", tagName: "tbody", properties: {}, children: rows }] };
  }
  const items = grouped.groups.flatMap((group) => parseWhole(group, base, "items").children.filter((node) => node.type === "element"));
  return { type: "element", tagName: grouped.ordered ? "ol" : "ul", properties: grouped.ordered && grouped.start !== 1 ? { start: grouped.start } : {}, children: items };
}

/**
 * A long text in pieces of whole blocks, each parsed alone: the chain's time grows faster than the text
 * (with a list's items, with the square of their number), but a block that later text cannot change parses
 * the same alone as within the whole. A long table or list is parsed group by group.
 */
function parseInPieces(text: string, base: Base): Root {
  const ends = [...stableBlockEnds(text), text.length];
  const children: Root["children"] = [];
  let start = 0;
  let pieceEnd = 0;
  const flush = () => {
    if (pieceEnd > start) children.push(...parseWhole(text.slice(start, pieceEnd), base, null).children);
    start = pieceEnd;
  };
  for (const end of ends) {
    if (end <= pieceEnd) continue;
    const block = text.slice(pieceEnd, end);
    const grouped = block.length > chunkLength ? groupedBlock(block) : null;
    if (grouped) {
      flush();
      children.push(parseGrouped(grouped, base));
      start = pieceEnd = end;
      continue;
    }
    if (end - start > chunkLength) flush();
    pieceEnd = end;
  }
  flush();
  return { type: "root", children };
}

/** The text's tree under the settings, in segments. Throws what the chain throws. */
export function parseMarkdown(text: string, settings: MarkdownSettingsName): ParsedMarkdown {
  const [base, part] = settingsParts[settings];
  countFormulasAnew();
  const tree = part || text.length <= wholeTextLength || wholeTextSyntax.test(text) ? parseWhole(text, base, part) : parseInPieces(text, base);
  return { kind: "tree", segments: segmentTree(tree) };
}
