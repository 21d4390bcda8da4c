// Copying a selection that spans sections of long content not built at the time (WindowedSections.tsx): the
// page holds only boxes for them, so the engine would copy nothing of them. Where a copied selection meets
// such boxes, the copied text is put together from what is built (as the engine reads the selection) and,
// for each box, the text its section shows.
import type { Element as HastElement, Root, RootContent } from "hast";

export interface SectionBox {
  /** The text the section at `index` shows. */
  text(index: number): string;
  /** What stands between the text of a section and the text next to it. */
  separator: string;
}

/** The boxes of windowed sections on the page, by their element; a section not built is a child of one. */
const boxes = new WeakMap<Element, SectionBox>();
let listening = false;

export function registerSectionBox(element: Element, box: SectionBox): () => void {
  boxes.set(element, box);
  if (!listening) {
    document.addEventListener("copy", copySelection);
    listening = true;
  }
  return () => boxes.delete(element);
}

/** The text the engine reads from `start` to `end` as a selection, which is laid out text (with the line
 * breaks its blocks make), unlike a range's own text. */
function selectedText(selection: Selection, start: [Node, number], end: [Node, number]): string {
  const range = document.createRange();
  range.setStart(...start);
  range.setEnd(...end);
  if (range.collapsed) return "";
  selection.removeAllRanges();
  selection.addRange(range);
  return selection.toString();
}

const lineFeedsAround = /^\n+|\n+$/g;

function copySelection(event: ClipboardEvent): void {
  const selection = document.getSelection();
  if (event.defaultPrevented || !event.clipboardData || !selection || selection.rangeCount === 0 || selection.isCollapsed) return;
  const range = selection.getRangeAt(0);
  const unbuilt = [...document.querySelectorAll(".markdown-section-pending")].filter((element) => element.parentElement && boxes.has(element.parentElement) && range.intersectsNode(element));
  if (unbuilt.length === 0) return;
  const { anchorNode, anchorOffset, focusNode, focusOffset } = selection;
  const parts: { text: string; separator: string }[] = [];
  let from: [Node, number] = [range.startContainer, range.startOffset];
  for (const element of unbuilt) {
    const box = boxes.get(element.parentElement!)!;
    const place = [...element.parentElement!.childNodes].indexOf(element);
    parts.push({ text: selectedText(selection, from, [element.parentElement!, place]), separator: box.separator });
    parts.push({ text: box.text(Number((element as HTMLElement).dataset.section)), separator: box.separator });
    from = [element.parentElement!, place + 1];
  }
  parts.push({ text: selectedText(selection, from, [range.endContainer, range.endOffset]), separator: parts.at(-1)!.separator });
  if (anchorNode && focusNode) selection.setBaseAndExtent(anchorNode, anchorOffset, focusNode, focusOffset);
  let text = "";
  for (const part of parts) {
    const trimmed = part.text.replace(lineFeedsAround, "");
    if (!trimmed) continue;
    text += (text ? part.separator : "") + trimmed;
  }
  event.clipboardData.setData("text/plain", text);
  event.preventDefault();
}

/** Line breaks around the blocks of rendered markdown, as the engine reads them: two around a paragraph or a
 * heading, one around other blocks, a row and an item. */
const breaksAround: Record<string, number> = {
  p: 2,
  h1: 2,
  h2: 2,
  h3: 2,
  h4: 2,
  h5: 2,
  h6: 2,
  pre: 2,
  table: 2,
  blockquote: 1,
  ul: 1,
  ol: 1,
  li: 1,
  tr: 1,
  div: 1,
  section: 1,
  hr: 1,
  thead: 1,
  tbody: 1,
};
/** Elements whose white space between children is not shown. */
const blockContainers = new Set(["root", "blockquote", "ul", "ol", "table", "thead", "tbody", "tr", "section", "div"]);

/** The text a rendered markdown tree shows, as the engine would read it from a selection of it all: blocks
 * on lines of their own, a table's cells apart by tabs; typeset math as its source. */
export function shownText(tree: Root | HastElement): string {
  const out: (string | number)[] = [];
  const walk = (node: Root | RootContent, parent: string, inPre: boolean) => {
    if (node.type === "text") {
      if (!inPre && blockContainers.has(parent) && !node.value.trim()) return;
      out.push(inPre ? node.value : node.value.replace(/\s*\n\s*/g, " "));
      return;
    }
    if (node.type !== "element" && node.type !== "root") return;
    if (node.type === "element") {
      const { tagName, properties } = node;
      if (String(properties.ariaHidden) === "true") return;
      if (tagName === "annotation") {
        out.push(node.children.map((child) => (child.type === "text" ? child.value : "")).join(""));
        return;
      }
      if (tagName === "math" || tagName === "semantics") {
        const annotation = node.children.find((child): child is HastElement => child.type === "element" && (child.tagName === "annotation" || child.tagName === "semantics"));
        if (annotation) walk(annotation, tagName, inPre);
        return;
      }
      if (tagName === "br") {
        out.push("\n");
        return;
      }
      const breaks = breaksAround[tagName] ?? 0;
      if (breaks) out.push(breaks);
      let cells = 0;
      for (const child of node.children) {
        // A row's cells stand apart by tabs.
        if (tagName === "tr" && child.type === "element" && cells++ > 0) out.push("\t");
        walk(child, tagName, inPre || tagName === "pre");
      }
      if (breaks) out.push(breaks);
      return;
    }
    for (const child of node.children) walk(child, "root", inPre);
  };
  walk(tree, "root", false);
  // Runs of breaks give the most of them, and none at either end.
  let text = "";
  let pending = 0;
  for (const piece of out) {
    if (typeof piece === "number") {
      pending = Math.max(pending, piece);
      continue;
    }
    if (!piece) continue;
    if (text && pending) text += "\n".repeat(pending);
    pending = 0;
    text += piece;
  }
  return text;
}
