// Footnotes of a text parsed block by block. Each block is parsed with the definitions it uses, so each
// numbers its own references from 1 and lists its own footnotes after it; joined, the references are numbered
// again in the order of their first use across the text, each with an id of its own, and one list at the end
// holds every footnote with a way back to each of its references: what the tree of the whole text parsed at
// once holds. The blocks' trees are shared (kept for other texts): what changes is copied.
import type { Element, ElementContent, RootContent } from "hast";

/** What the tree's ids begin with, as the renderer's chain writes them. */
const prefix = "user-content-";
const referencePrefix = `#${prefix}fn-`;

const isElement = (node: RootContent | ElementContent): node is Element => node.type === "element";
const isFootnotes = (node: RootContent): node is Element => isElement(node) && node.tagName === "section" && node.properties.dataFootnotes === true;
const isBackReference = (node: ElementContent): node is Element => isElement(node) && node.properties.dataFootnoteBackref !== undefined;
const lineFeed = (): ElementContent => ({ type: "text", value: "\n" });

/** The chain's nodes between line feeds, as it wraps the items of a list. */
function wrapped(nodes: ElementContent[]): ElementContent[] {
  return [lineFeed(), ...nodes.flatMap((node, index) => (index > 0 ? [lineFeed(), node] : [node])), ...(nodes.length > 0 ? [lineFeed()] : [])];
}

/** The ways back from a footnote to its `uses` references, as the chain makes them. */
function backReferences(id: string, order: number, uses: number): Element[] {
  return Array.from({ length: uses }, (_, index) => {
    const use = index + 1;
    const children: ElementContent[] = [{ type: "text", value: "↩" }];
    if (use > 1) children.push({ type: "element", tagName: "sup", properties: {}, children: [{ type: "text", value: String(use) }] });
    return {
      type: "element",
      tagName: "a",
      properties: {
        href: `#${prefix}fnref-${id}${use > 1 ? `-${use}` : ""}`,
        dataFootnoteBackref: "",
        ariaLabel: `Back to reference ${order + 1}${use > 1 ? `-${use}` : ""}`,
        className: ["data-footnote-backref"],
      },
      children,
    };
  });
}

/** Between two ways back, a blank; where they stand straight in a footnote's item, line feeds too. */
const joinedBackReferences = (links: Element[], separator: ElementContent[]): ElementContent[] => links.flatMap((link, index) => (index > 0 ? [...separator, link] : [link]));

/** A footnote's item with `links` in place of the ways back it was parsed with. */
function withBackReferences(item: Element, links: Element[]): Element {
  const children = item.children;
  const last = [...children].reverse().find(isElement);
  // After a paragraph, they end it: a blank, then each way back with a blank between them.
  if (last?.tagName === "p" && last.children.some(isBackReference)) {
    const first = last.children.findIndex(isBackReference);
    const paragraph = { ...last, children: [...last.children.slice(0, first), ...joinedBackReferences(links, [{ type: "text", value: " " }])] };
    return { ...item, children: children.map((child) => (child === last ? paragraph : child)) };
  }
  // After any other block they stand in the item itself, line feeds around each as around its blocks.
  const first = children.findIndex(isBackReference);
  if (first < 0) return item;
  return { ...item, children: [...children.slice(0, first), ...joinedBackReferences(links, [lineFeed(), { type: "text", value: " " }, lineFeed()]), lineFeed()] };
}

/** Numbers references in the order they are met, one use at a time. */
class Numbering {
  readonly order: string[] = [];
  readonly uses = new Map<string, number>();

  /** `node` with its references numbered, or `node` itself when it holds none. */
  visit<Node extends RootContent | ElementContent>(node: Node): Node {
    if (!isElement(node)) return node;
    const href = node.properties.href;
    if (node.tagName === "a" && node.properties.dataFootnoteRef !== undefined && typeof href === "string" && href.startsWith(referencePrefix)) {
      const id = href.slice(referencePrefix.length);
      if (!this.uses.has(id)) this.order.push(id);
      const use = (this.uses.get(id) ?? 0) + 1;
      this.uses.set(id, use);
      return {
        ...node,
        properties: { ...node.properties, id: `${prefix}fnref-${id}${use > 1 ? `-${use}` : ""}` },
        children: [{ type: "text", value: String(this.order.indexOf(id) + 1) }],
      };
    }
    let changed = false;
    const children = node.children.map((child) => {
      const visited = this.visit(child);
      changed ||= visited !== child;
      return visited;
    });
    return changed ? { ...node, children } : node;
  }
}

/**
 * The blocks' trees with their references numbered across them and their lists of footnotes taken out,
 * and the one list of the text's footnotes that goes after them (none when no reference was met).
 */
export function joinFootnotes(blocks: readonly (readonly RootContent[])[]): { blocks: RootContent[][]; footnotes: Element | null } {
  const numbering = new Numbering();
  const items = new Map<string, Element>();
  let heading: Element | null = null;
  const joined = blocks.map((nodes) => {
    const kept: RootContent[] = [];
    for (const node of nodes) {
      if (isFootnotes(node)) {
        // The line feed the chain puts before the list goes with it.
        if (kept.at(-1)?.type === "text" && (kept.at(-1) as { value: string }).value === "\n") kept.pop();
        heading ??= node.children.filter(isElement).find((child) => child.tagName !== "ol") ?? null;
        const list = node.children.filter(isElement).find((child) => child.tagName === "ol");
        for (const item of list?.children.filter(isElement) ?? []) {
          const id = String(item.properties.id ?? "").slice(`${prefix}fn-`.length);
          if (!items.has(id)) items.set(id, item);
        }
      } else {
        kept.push(numbering.visit(node));
      }
    }
    return kept;
  });
  // As the chain does: each footnote's own text is numbered after the text's, in the order of first use,
  // and the references met there join the order.
  const contents: (Element | undefined)[] = [];
  for (let index = 0; index < numbering.order.length; index++) {
    const item = items.get(numbering.order[index]!);
    contents.push(item && numbering.visit(item));
  }
  const listed = numbering.order.flatMap((id, index) => {
    const item = contents[index];
    return item ? [withBackReferences(item, backReferences(id, index, numbering.uses.get(id)!))] : [];
  });
  if (listed.length === 0 || !heading) return { blocks: joined, footnotes: null };
  const footnotes: Element = {
    type: "element",
    tagName: "section",
    properties: { dataFootnotes: true, className: ["footnotes"] },
    children: [heading, lineFeed(), { type: "element", tagName: "ol", properties: {}, children: wrapped(listed) }, lineFeed()],
  };
  return { blocks: joined, footnotes };
}
