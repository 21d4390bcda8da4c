// Lists, block quotes and emphasis nested without end: the parser spends time growing with the square of a
// line's markers, and the tree builders, the renderer and the engine's layout give up on a deep enough tree.
// Past a fixed depth the rest is flat.
import type { Nodes, Parent, Root, RootContent } from "mdast";
import type { Processor } from "unified";

/** How many lists and block quotes may hold one another. */
export const maxNestingDepth = 32;
/** How many emphases (strong, emphasis, strikethrough) may hold one another. */
export const maxEmphasisDepth = 8;

const isBlank = (character: string | undefined) => character === " " || character === "\t";
const isMarkerEnd = (character: string | undefined) => character === undefined || isBlank(character) || character === "\r";

/** Where the container marker after `position` (and its indentation) ends, and which character an escape goes before. */
function markerAt(line: string, position: number): { end: number; escapeAt: number } | null {
  let start = position;
  while (isBlank(line[start])) start++;
  const character = line[start];
  if (character === ">") return { end: start + 1, escapeAt: start };
  if ((character === "-" || character === "+" || character === "*") && isMarkerEnd(line[start + 1])) {
    return { end: start + 1, escapeAt: start };
  }
  let digits = start;
  while (digits - start < 9 && line[digits] !== undefined && line[digits]! >= "0" && line[digits]! <= "9") digits++;
  const delimiter = line[digits];
  if (digits > start && (delimiter === "." || delimiter === ")") && isMarkerEnd(line[digits + 1])) {
    return { end: digits + 1, escapeAt: digits };
  }
  return null;
}

const thematicBreak = /^[ \t]*(?:[-*_][ \t]*)+$/;

/** The line with the marker past the bound escaped, so the rest of the line is text of the deepest container. */
function withBoundedMarkers(line: string): string {
  let position = 0;
  for (let markers = 1; ; markers++) {
    const marker = markerAt(line, position);
    if (!marker) return line;
    if (markers > maxNestingDepth) {
      return thematicBreak.test(line) ? line : `${line.slice(0, marker.escapeAt)}\\${line.slice(marker.escapeAt)}`;
    }
    position = marker.end;
  }
}

const topLevelFence = /^(`{3,}|~{3,})/;
const closingFence = /^ {0,3}(`{3,}|~{3,})[ \t]*\r?$/;

/**
 * The markdown with no line opening more than `maxNestingDepth` lists and block quotes. Lines of fenced
 * code that starts at the line's beginning are left as they are.
 */
export function boundNestingMarkers(markdown: string): string {
  let fence: string | null = null;
  return markdown
    .split("\n")
    .map((line) => {
      if (fence !== null) {
        const closing = closingFence.exec(line)?.[1];
        if (closing && closing[0] === fence[0] && closing.length >= fence.length) fence = null;
        return line;
      }
      const opening = topLevelFence.exec(line)?.[1];
      if (opening) {
        fence = opening;
        return line;
      }
      return withBoundedMarkers(line);
    })
    .join("\n");
}

const isNesting = (node: Nodes) => node.type === "list" || node.type === "blockquote";

/** The blocks inside a list or block quote, in order, without the containers around them. */
function flatBlocks(node: RootContent): RootContent[] {
  const blocks: RootContent[] = [];
  const pending: RootContent[] = [node];
  while (pending.length > 0) {
    const next = pending.pop()!;
    if (next.type === "list" || next.type === "listItem" || next.type === "blockquote") {
      for (let index = next.children.length - 1; index >= 0; index--) pending.push(next.children[index]!);
    } else {
      blocks.push(next);
    }
  }
  return blocks;
}

/** Lists and block quotes past `maxNestingDepth` give way to the blocks they hold. */
export function flattenDeepNesting(tree: Root): void {
  const pending: [Parent, number][] = [[tree, 0]];
  while (pending.length > 0) {
    const [parent, depth] = pending.pop()!;
    if (depth >= maxNestingDepth && parent.children.some(isNesting)) {
      parent.children = parent.children.flatMap((child) => (isNesting(child) ? flatBlocks(child) : [child]));
    }
    for (const child of parent.children) {
      if ("children" in child) pending.push([child, depth + (isNesting(child) ? 1 : 0)]);
    }
  }
}

const isEmphasis = (node: Nodes) => node.type === "emphasis" || node.type === "strong" || node.type === "delete";

/** Emphases past `maxEmphasisDepth` give way to what they hold: their words stay, unemphasised. */
export function flattenDeepEmphasis(tree: Root): void {
  const pending: [Parent, number][] = [[tree, 0]];
  while (pending.length > 0) {
    const [parent, depth] = pending.pop()!;
    if (depth >= maxEmphasisDepth && parent.children.some(isEmphasis)) {
      // Everything below this parent is flat: emphases inside emphases inside... give up their children.
      const flat: RootContent[] = [];
      const inner: RootContent[] = [...parent.children].reverse();
      while (inner.length > 0) {
        const next = inner.pop()!;
        if (isEmphasis(next)) {
          for (let index = (next as Parent).children.length - 1; index >= 0; index--) inner.push((next as Parent).children[index]!);
        } else {
          flat.push(next);
        }
      }
      parent.children = flat;
    }
    for (const child of parent.children) {
      if ("children" in child) pending.push([child, depth + (isEmphasis(child) ? 1 : 0)]);
    }
  }
}

/** The remark plugin: bounds the markers before parsing and the tree after it. */
export function remarkBoundedNesting(this: Processor) {
  const parse = this.parser;
  if (parse) this.parser = (document, file) => parse(boundNestingMarkers(document), file);
  return (tree: Root) => {
    flattenDeepNesting(tree);
    flattenDeepEmphasis(tree);
  };
}
