// A rendered markdown tree cut into segments of bounded size, so that the page builds and lays out one
// segment at a time, and only those in view. Whole blocks go together while they fit; a block too large
// for one segment (a long table or list, a huge paragraph or code block) is cut into pieces of the same
// element: a list's pieces keep its numbering, and every piece but the first is marked as continuing the one
// before, so that the pieces read as one block. A long table's pieces are segments of their own, its head in
// the first only: the page shows them as the body groups of one table.
import type { Element, ElementContent, Root, RootContent } from "hast";
import type { MarkdownBound } from "./markdownBounds";
import { appendAll } from "../../../foundation/arrays";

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
  /** Set on a segment that is one piece of a table cut into pieces. */
  tablePiece?: TablePiece;
  /** Set on a segment that is a block shown as it is (its `json` is empty): its text, and the bound it passed
   * (none when its parsing failed). */
  plain?: { text: string; bound: MarkdownBound | null };
}

/** A piece of a long table: a table holding a run of its body's rows, and its head when it is the first. */
export interface TablePiece {
  /** Which cut table of the tree it belongs to: consecutive segments of the same number are one table. */
  table: number;
  /** The cells of the table's head row. */
  columns: number;
  /** How many rows of the table's body come before the piece's. */
  firstRow: number;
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
  // Each piece holds at least one character (or surrogate pair), whatever the limit.
  const length = Math.max(2, limit);
  let start = 0;
  while (value.length - start > length) {
    const from = start + Math.floor(length * 0.75);
    let end = start + length;
    const window = value.slice(from, end);
    const lineEnd = window.lastIndexOf("\n");
    const blank = window.search(/\s\S*$/);
    if (lineEnd >= 0) end = from + lineEnd + 1;
    else if (blank >= 0) end = from + blank + 1;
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

const fits = (size: Size, limits: SegmentLimits) => size.nodes <= limits.nodes && size.characters <= limits.characters;
const sum = (a: Size, b: Size): Size => ({ nodes: a.nodes + b.nodes, characters: a.characters + b.characters });
const elementChildren = (node: Element) => node.children.filter(isElement);

/** The pieces of cut tables that stand as segments of their own, and which table each belongs to. */
type TablePieces = Map<ElementContent, TablePiece>;

/** A row is cut only when it is this many times larger than a segment: a wide table's rows stay rows. */
const rowsCutBeyond = 4;

/** A head no larger than this share of a segment is repeated by the pieces of a table that cannot be shown
 * as one (a table inside a quote or a list item); a wider one is not repeated. */
const repeatedHeadShare = 0.25;

/**
 * Cuts a table into tables that each hold a run of its body's rows. A table at the top of the tree is shown
 * as one table whose body groups are its pieces: only the first holds its head, and each is recorded in
 * `tablePieces`. A table inside another block has its pieces shown one after another: each repeats a head
 * that is small enough, and a wider head is in the first alone. A row too large for a segment is a piece of
 * its own; one far too large is cut into rows holding runs of its cells.
 */
function tablePiecesOf(node: Element, known: Map<Node, Size>, limits: SegmentLimits, tablePieces: TablePieces | null): Element[] {
  const head = elementChildren(node).find((child) => child.tagName === "thead");
  const rows = elementChildren(node)
    .filter((child) => child.tagName === "tbody")
    .flatMap(elementChildren);
  const headSize = head ? known.get(head)! : { nodes: 0, characters: 0 };
  const repeatsHead = tablePieces === null && head !== undefined && headSize.nodes <= limits.nodes * repeatedHeadShare && headSize.characters <= limits.characters * repeatedHeadShare;
  const rowLimits = { nodes: limits.nodes * rowsCutBeyond, characters: limits.characters * rowsCutBeyond };
  const pieces: { head: boolean; rows: ElementContent[]; size: Size }[] = [];
  let group = { head: head !== undefined, rows: [] as ElementContent[], size: head ? headSize : { nodes: 0, characters: 0 } };
  const flush = () => {
    if (group.rows.length > 0 || group.head) pieces.push(group);
    group = { head: repeatsHead, rows: [], size: repeatsHead ? headSize : { nodes: 0, characters: 0 } };
  };
  for (const row of rows) {
    for (const piece of fits(known.get(row)!, rowLimits) ? [row] : piecesOf(row, known, limits, null)) {
      const pieceSize = known.get(piece)!;
      if (group.rows.length > 0 && !fits(sum(group.size, pieceSize), limits)) flush();
      group.rows.push(piece);
      group.size = sum(group.size, pieceSize);
    }
  }
  flush();
  const columns = Math.max(1, head ? elementChildren(elementChildren(head)[0] ?? head).length : 1);
  // Unique among the tree's tables: each adds at least one piece.
  const table = tablePieces ? tablePieces.size : 0;
  let firstRow = 0;
  return pieces.map((piece, index) => {
    const body: Element = { type: "element", tagName: "tbody", properties: {}, children: piece.rows };
    let element: Element = { ...node, children: piece.head && head ? [head, body] : [body] };
    known.set(body, piece.rows.reduce((total, row) => sum(total, known.get(row)!), { nodes: 1, characters: 0 }));
    if (tablePieces) {
      tablePieces.set(element, { table, columns, firstRow });
    } else if (pieces.length > 1) {
      if (index > 0) element = mark(element, continuedProperty);
      if (index < pieces.length - 1) element = mark(element, continuesProperty);
    }
    firstRow += piece.rows.length;
    known.set(element, sum(piece.size, { nodes: 2, characters: 0 }));
    return element;
  });
}

/**
 * Cuts `node` into pieces that each fit the limits where it can: a text at line feeds or blanks, an element
 * into copies of itself that hold runs of its children. A piece that cannot be cut (typeset math) stays whole.
 */
function piecesOf(node: ElementContent, known: Map<Node, Size>, limits: SegmentLimits, tablePieces: TablePieces | null): ElementContent[] {
  const size = known.get(node)!;
  if (fits(size, limits)) return [node];
  if (node.type === "text" || node.type === "raw") {
    return textCuts(node.value, limits.characters).map((value) => {
      const piece = { ...node, value };
      known.set(piece, { nodes: 1, characters: value.length });
      return piece;
    });
  }
  if (!isElement(node) || isAtomic(node)) return [node];
  if (node.tagName === "table") return tablePiecesOf(node, known, limits, tablePieces);

  const ordinals = new Map<ElementContent, number>();
  let items = 0;
  for (const child of node.children) {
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
    const piece: Element = { ...node, properties, children: content };
    known.set(piece, content.reduce((total, child) => sum(total, known.get(child)!), { nodes: 1, characters: 0 }));
    pieces.push(piece);
  };
  const flush = () => {
    if (group.length > 0) push(group, firstOrdinal);
    group = [];
    groupSize = { nodes: 0, characters: 0 };
  };
  for (const child of node.children) {
    const childSize = known.get(child)!;
    if (!fits(childSize, limits)) {
      flush();
      for (const piece of piecesOf(child, known, limits, null)) push([piece], ordinals.get(child)!);
      continue;
    }
    if (!fits(sum(groupSize, childSize), limits)) flush();
    if (group.length === 0) firstOrdinal = ordinals.get(child)!;
    group.push(child);
    groupSize = sum(groupSize, childSize);
  }
  // The line feed that ends an element is no piece of its own, which would show nothing and be the last.
  const last = pieces.at(-1);
  if (last && group.length > 0 && group.every((child) => child.type === "text" && child.value.trim() === "")) {
    appendAll(last.children, group);
    known.set(last, sum(known.get(last)!, groupSize));
    group = [];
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

/** A block shown as it is: a segment of its own, however long (its view is windowed itself). */
export function plainSegment(text: string, bound: MarkdownBound | null): MarkdownSegment {
  let lines = 0;
  for (let index = text.indexOf("\n"); index >= 0; index = text.indexOf("\n", index + 1)) lines += 1;
  return { json: "", nodes: 1, characters: text.length, blocks: 1, rows: 0, lines, preformatted: 0, plain: { text, bound } };
}

/** Drops the source positions: nothing shown needs them, and they would double what is handed over. */
const withoutPositions = (key: string, value: unknown) => (key === "position" ? undefined : value);

/** Where a tree's segments begin: the index of the tree's child whose first piece begins each, or -1 for one
 * that begins with a later piece of a child. */
export type SegmentStarts = number[];

/** The tree in segments of whole blocks, or of pieces of a block too large for one, in order; each piece of
 * a long table is a segment of its own. A tree that goes on from segments made before gives the number of
 * table pieces among them (`tablesBefore`), so that its tables are told from theirs. */
export function segmentTree(tree: Root, limits: SegmentLimits = segmentLimits, starts?: SegmentStarts, tablesBefore = 0): MarkdownSegment[] {
  const known = sizes(tree);
  const tablePieces: TablePieces = new Map();
  for (let index = 0; index < tablesBefore; index++) tablePieces.set({ type: "text", value: "" }, { table: -1, columns: 0, firstRow: 0 });
  const firstPieces = new Map<RootContent, number>();
  const pieces = tree.children.flatMap((child, index): RootContent[] => {
    const own = child.type === "doctype" ? [child] : piecesOf(child, known, limits, tablePieces);
    if (own[0]) firstPieces.set(own[0], index);
    return own;
  });
  const segments: MarkdownSegment[] = [];
  let group: RootContent[] = [];
  let groupSize = { nodes: 0, characters: 0 };
  const flush = (tablePiece?: TablePiece) => {
    if (group.length === 0) return;
    starts?.push(firstPieces.get(group[0]!) ?? -1);
    const root: Root = { type: "root", children: group };
    const segment: MarkdownSegment = { json: JSON.stringify(root, withoutPositions), nodes: groupSize.nodes, characters: groupSize.characters, ...statistics(group) };
    segments.push(tablePiece ? { ...segment, tablePiece } : segment);
    group = [];
    groupSize = { nodes: 0, characters: 0 };
  };
  for (const piece of pieces) {
    const size = known.get(piece) ?? { nodes: 1, characters: 0 };
    const tablePiece = tablePieces.get(piece as ElementContent);
    if (tablePiece || (group.length > 0 && !fits(sum(groupSize, size), limits))) flush();
    group.push(piece);
    groupSize = sum(groupSize, size);
    if (tablePiece) flush(tablePiece);
  }
  flush();
  return segments;
}
