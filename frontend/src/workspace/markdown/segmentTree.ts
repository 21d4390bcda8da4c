// A rendered markdown tree cut into segments of bounded size, so that the page builds and lays out one
// segment at a time, and only those in view. Whole blocks go together while they fit; a block too large
// for one segment (a long table or list, a huge paragraph or code block) is cut into pieces of the same
// element: a table's pieces each repeat its head, a list's pieces keep its numbering, and every piece but
// the first is marked as continuing the one before, so that the pieces read as one block.
import type { Element, ElementContent, Root, RootContent } from "hast";

export interface SegmentLimits {
  /** Nodes (elements and texts) of one segment. */
  nodes: number;
  /** Characters of text of one segment. */
  characters: number;
}

/** About what the page builds and lays out in a few milliseconds. */
export const segmentLimits: SegmentLimits = { nodes: 1200, characters: 8000 };

export interface MarkdownSegment {
  /** The segment's tree, a root, as JSON: cheap to hand over from a worker and kept compact until shown. */
  json: string;
  nodes: number;
  characters: number;
  /** What its height is guessed from before it is shown: its blocks, table rows, and the lines and characters
   * of its preformatted text (which does not wrap). */
  blocks: number;
  rows: number;
  lines: number;
  preformatted: number;
}

interface Size {
  nodes: number;
  characters: number;
}

type Node = Root | RootContent;

/** The attribute of a piece that continues the piece before it (the element was cut), and of one that the next continues. */
export const continuedProperty = "dataContinued";
export const continuesProperty = "dataContinues";
/** On the first piece of a cut code block: the whole code, for its copy button. */
export const wholeCodeProperty = "dataWholeCode";

const isElement = (node: Node): node is Element => node.type === "element";
const classesOf = (node: Element) => (Array.isArray(node.properties.className) ? node.properties.className.map(String) : []);
/** Typeset math: cutting it would break it. */
const isAtomic = (node: Node) => isElement(node) && classesOf(node).some((name) => name === "katex" || name === "katex-display");

function sizes(tree: Root): Map<Node, Size> {
  const known = new Map<Node, Size>();
  const measure = (node: Node): Size => {
    let size: Size;
    if (node.type === "text" || node.type === "raw" || node.type === "comment") {
      size = { nodes: 1, characters: node.value.length };
    } else if ("children" in node) {
      size = { nodes: 1, characters: 0 };
      for (const child of node.children) {
        const inner = measure(child);
        size.nodes += inner.nodes;
        size.characters += inner.characters;
      }
    } else {
      size = { nodes: 1, characters: 0 };
    }
    known.set(node, size);
    return size;
  };
  measure(tree);
  return known;
}

/** Where a text longer than the limit is cut: after a line feed near the limit, else after a blank, else at the limit. */
function textCuts(value: string, limit: number): string[] {
  const pieces: string[] = [];
  let start = 0;
  while (value.length - start > limit) {
    let end = start + limit;
    const window = value.slice(start + Math.floor(limit * 0.75), end);
    const lineEnd = window.lastIndexOf("\n");
    const blank = window.search(/\s\S*$/);
    if (lineEnd >= 0) end = start + Math.floor(limit * 0.75) + lineEnd + 1;
    else if (blank >= 0) end = start + Math.floor(limit * 0.75) + blank + 1;
    // Never between the halves of a surrogate pair.
    else if (/[\udc00-\udfff]/.test(value[end] ?? "")) end -= 1;
    pieces.push(value.slice(start, end));
    start = end;
  }
  pieces.push(value.slice(start));
  return pieces;
}

function textOf(node: Node): string {
  if (node.type === "text") return node.value;
  return "children" in node ? node.children.map(textOf).join("") : "";
}

function mark(element: Element, property: string): Element {
  return { ...element, properties: { ...element.properties, [property]: true } };
}

/**
 * Cuts `node` into pieces that each fit the limits where it can: a text at line feeds or blanks, an element
 * into copies of itself that hold runs of its children. A piece that cannot be cut (typeset math) stays whole.
 */
function piecesOf(node: ElementContent, known: Map<Node, Size>, limits: SegmentLimits): ElementContent[] {
  const size = known.get(node)!;
  if (size.nodes <= limits.nodes && size.characters <= limits.characters) return [node];
  if (node.type === "text" || node.type === "raw") {
    return textCuts(node.value, limits.characters).map((value) => {
      const piece = { ...node, value };
      known.set(piece, { nodes: 1, characters: value.length });
      return piece;
    });
  }
  if (!isElement(node) || isAtomic(node)) return [node];

  // A table's pieces each hold its head and a run of its body's rows.
  const head = node.tagName === "table" ? node.children.find((child) => isElement(child) && child.tagName === "thead") : undefined;
  const children = head ? node.children.filter((child) => child !== head && !(child.type === "text" && !child.value.trim())) : node.children;
  const headSize = head ? known.get(head)! : { nodes: 0, characters: 0 };
  const budget = { nodes: limits.nodes - headSize.nodes, characters: limits.characters - headSize.characters };
  const ordinals = new Map<ElementContent, number>();
  let items = 0;
  for (const child of children) {
    ordinals.set(child, items);
    if (isElement(child) && child.tagName === "li") items += 1;
  }

  const pieces: Element[] = [];
  let group: ElementContent[] = [];
  let groupSize = { nodes: 0, characters: 0 };
  /** The list item that the piece begins at, for an ordered list's numbering. */
  let firstOrdinal = 0;
  const push = (content: ElementContent[], ordinal: number) => {
    const properties = { ...node.properties };
    if (node.tagName === "ol") properties.start = Number(node.properties.start ?? 1) + ordinal;
    const piece: Element = { ...node, properties, children: head ? [head, ...content] : content };
    known.set(piece, content.reduce((total, child) => ({ nodes: total.nodes + known.get(child)!.nodes, characters: total.characters + known.get(child)!.characters }), { nodes: 1 + headSize.nodes, characters: headSize.characters }));
    pieces.push(piece);
  };
  const flush = () => {
    if (group.length > 0) push(group, firstOrdinal);
    group = [];
    groupSize = { nodes: 0, characters: 0 };
  };
  for (const child of children) {
    const childSize = known.get(child)!;
    if (childSize.nodes > budget.nodes || childSize.characters > budget.characters) {
      flush();
      for (const piece of piecesOf(child, known, budget)) push([piece], ordinals.get(child)!);
      continue;
    }
    if (groupSize.nodes + childSize.nodes > budget.nodes || groupSize.characters + childSize.characters > budget.characters) flush();
    if (group.length === 0) firstOrdinal = ordinals.get(child)!;
    group.push(child);
    groupSize = { nodes: groupSize.nodes + childSize.nodes, characters: groupSize.characters + childSize.characters };
  }
  flush();
  if (pieces.length <= 1) return pieces;
  return pieces.map((piece, index) => {
    let marked = piece;
    if (index > 0) marked = mark(marked, continuedProperty);
    if (index < pieces.length - 1) marked = mark(marked, continuesProperty);
    if (index === 0 && node.tagName === "pre") marked = { ...marked, properties: { ...marked.properties, [wholeCodeProperty]: textOf(node).replace(/\n$/, "") } };
    known.set(marked, known.get(piece)!);
    return marked;
  });
}

function statistics(children: RootContent[]): Pick<MarkdownSegment, "blocks" | "rows" | "lines" | "preformatted"> {
  let rows = 0;
  let lines = 0;
  let preformatted = 0;
  const pending: [Node, boolean][] = children.map((child) => [child, false]);
  while (pending.length > 0) {
    const [node, inPre] = pending.pop()!;
    if (node.type === "text" && inPre) {
      preformatted += node.value.length;
      for (let index = node.value.indexOf("\n"); index >= 0; index = node.value.indexOf("\n", index + 1)) lines += 1;
    }
    if (!isElement(node)) continue;
    if (node.tagName === "tr") rows += 1;
    const inside = inPre || node.tagName === "pre";
    for (const child of node.children) pending.push([child, inside]);
  }
  return { blocks: children.filter(isElement).length, rows, lines, preformatted };
}

/** Drops the source positions: nothing shown needs them, and they would double what is handed over. */
const withoutPositions = (key: string, value: unknown) => (key === "position" ? undefined : value);

/** The tree in segments of whole blocks, or of pieces of a block too large for one, in order. */
export function segmentTree(tree: Root, limits: SegmentLimits = segmentLimits): MarkdownSegment[] {
  const known = sizes(tree);
  const pieces = tree.children.flatMap((child): RootContent[] => (child.type === "doctype" ? [child] : piecesOf(child, known, limits)));
  const segments: MarkdownSegment[] = [];
  let group: RootContent[] = [];
  let groupSize = { nodes: 0, characters: 0 };
  const flush = () => {
    if (group.length === 0) return;
    const root: Root = { type: "root", children: group };
    segments.push({ json: JSON.stringify(root, withoutPositions), nodes: groupSize.nodes, characters: groupSize.characters, ...statistics(group) });
    group = [];
    groupSize = { nodes: 0, characters: 0 };
  };
  for (const piece of pieces) {
    const size = known.get(piece) ?? { nodes: 1, characters: 0 };
    if (group.length > 0 && (groupSize.nodes + size.nodes > limits.nodes || groupSize.characters + size.characters > limits.characters)) flush();
    group.push(piece);
    groupSize = { nodes: groupSize.nodes + size.nodes, characters: groupSize.characters + size.characters };
  }
  flush();
  return segments;
}
