// A markdown text parsed a window at a time into the syntax tree of the one document it is. Within one parse
// the parser's time grows faster than the text (its containers above all); across windows it grows with the
// text alone. Windows begin and end at the cuts of the parser's own block pass (blockStructure.ts), where a
// parse begun reads what follows as the whole document does: a window keeps what comes before the cut it
// ends at, and reads on to the end of the block after that cut, so that what it keeps is followed as in the
// text. A cut inside a long block quote, list or table leaves that block open: the next window's parse of it
// opens it again, and its children join the open one's.
//
// The document's definitions reach every window as the parser's own lists of defined labels
// (definedLabels.ts), so a window's references are what they are in the document.
import type { Root as MdastRoot, RootContent as MdastContent } from "mdast";
import type { Cut } from "./blockStructure";
import type { AskedLabels } from "./definedLabels";
import { appendAll } from "../../../foundation/arrays";

/** What to parse: the text's parts in order, each parsed as a document of its own or shown as it is. */
export interface TextPart {
  start: number;
  end: number;
  /** Set on a part shown as it is: what stands for it in the tree. */
  placeholder?: MdastContent;
}

type Node = MdastRoot | MdastContent;
type Parent = Extract<Node, { children: unknown }>;

const hasChildren = (node: Node): node is Parent => "children" in node;

/** Containers that a cut may lie inside, as the syntax tree has them: a list's items and a table's rows are
 * the children a cut comes before. */
const openable = new Set(["blockquote", "list", "table"]);

/** One window's parse: what it keeps, and of that, the containers it leaves open (outermost first). */
export interface WindowParse {
  /** What tells it from other windows: where it begins and ends, and what it reads. */
  key: string;
  /** Where it begins, at which cut (none: a part's start), and where what it keeps ends. */
  start: number;
  from: Cut | null;
  end: number;
  /** The end of the text it read. */
  readTo: number;
  kept: readonly MdastContent[];
  opened: readonly Parent[];
  /** What its parse asked of the labels the rest of the document defines. */
  asked: AskedLabels;
  /** Where each kept node begins in the text, by node (its children's too, for a window that goes on with open containers). */
  startOf(node: Node): number;
}

/** The window of `part` from `position` (at the cut `from`) to the next of `cuts` within it (`until`). */
export function windowSpan(part: TextPart, until: Cut | null): number {
  return until ? Math.min(part.end, Math.max(until.blockEnd, until.at)) : part.end;
}

/**
 * Parses the window of `text` from `position` (begun at the cut `from`, or at a part's start) that keeps what
 * comes before `until` (none: the part's end), with `parse`, which answers the tree and what it asked.
 */
export function parseWindow(text: string, part: TextPart, position: number, from: Cut | null, until: Cut | null, key: string, parse: (source: string) => { tree: MdastRoot; asked: AskedLabels }): WindowParse {
  const prefix = from?.prefix ?? "";
  const readTo = windowSpan(part, until);
  const { tree, asked } = parse(prefix + text.slice(position, readTo));
  const shift = position - prefix.length;
  const startOf = (node: Node) => node.position!.start.offset! + shift;
  const endOf = (node: Node) => node.position!.end.offset! + shift;

  // What the window keeps: the nodes before the cut it ends at, and of those that hold the cut, the children
  // before it (copies, which stay open).
  let kept = tree.children;
  const opened: Parent[] = [];
  if (until) {
    kept = kept.filter((node) => startOf(node) < until.at);
    const last = kept.at(-1);
    let holder: Parent | undefined = last && hasChildren(last) && openable.has(last.type) && endOf(last) > until.at ? last : undefined;
    while (holder) {
      const inner: MdastContent[] = (holder.children as MdastContent[]).filter((child) => startOf(child) < until.at);
      opened.push({ ...holder, children: inner } as Parent);
      const deeper: MdastContent | undefined = inner.at(-1);
      holder = deeper && hasChildren(deeper) && openable.has(deeper.type) && endOf(deeper) > until.at ? deeper : undefined;
    }
    if (opened.length > 0) {
      kept = [...kept.slice(0, -1), opened[0] as MdastContent];
      for (let level = 1; level < opened.length; level++) (opened[level - 1]!.children as MdastContent[]).splice(-1, 1, opened[level] as MdastContent);
    }
  }
  return { key, start: position, from, end: until ? until.at : part.end, readTo, kept, opened, asked, startOf };
}

/**
 * The tree of the text's windows, joined in order: each window's nodes follow the last window's, and a window
 * that begins inside containers the last left open goes on with them, level by level (each level's first
 * child is the next level's container), a cut table's head (read again before its rows) left out.
 */
export class WindowAssembly {
  readonly children: MdastContent[] = [];
  /** The containers left open by the last window, outermost first; copies of the windows' own. */
  private open: Parent[] = [];

  /** A copy that goes on apart from this one: its open containers are copied, so that adding to it leaves
   * this one as it is. */
  copy(): WindowAssembly {
    const copy = new WindowAssembly();
    appendAll(copy.children, this.children);
    let holder: MdastContent[] = copy.children;
    for (const node of this.open) {
      const own = { ...node, children: [...node.children] } as Parent;
      holder[holder.lastIndexOf(node as MdastContent)] = own as MdastContent;
      copy.open.push(own);
      holder = own.children as MdastContent[];
    }
    return copy;
  }

  /** A part shown as it is: its placeholder, after which nothing is open. */
  placeholder(node: MdastContent): void {
    this.children.push(node);
    this.open = [];
  }

  add(window: WindowParse): void {
    let rest = window.kept;
    const mapped = new Map<Node, Parent>();
    if (window.from && window.from.chain > 0 && this.open.length > 0) {
      let fresh: Node | undefined = rest[0];
      for (let level = 0; level < this.open.length; level++) {
        const target = this.open[level]!;
        if (!fresh || fresh.type !== target.type || !hasChildren(fresh)) break;
        mapped.set(fresh, target);
        const innermost = level === this.open.length - 1;
        const joining = innermost ? (fresh.children as MdastContent[]).filter((child) => window.startOf(child) >= window.start) : (fresh.children as MdastContent[]).slice(1);
        appendAll(target.children as MdastContent[], joining);
        if (target.type === "list" && fresh.type === "list") target.spread ||= fresh.spread ?? false;
        fresh = innermost ? undefined : (fresh.children[0] as Node | undefined);
      }
      if (mapped.size > 0) rest = rest.slice(1);
    }
    appendAll(this.children, rest);
    // What stays open is the window's own copies, or the containers they went on with; the window's copies
    // are its own, so the ones put in the tree are copied once more, to be added to.
    const open: Parent[] = [];
    let holder: MdastContent[] = this.children;
    for (const node of window.opened) {
      const known = mapped.get(node);
      if (known) {
        open.push(known);
        holder = known.children as MdastContent[];
        continue;
      }
      const own = { ...node, children: [...node.children] } as Parent;
      holder[holder.lastIndexOf(node as MdastContent)] = own as MdastContent;
      open.push(own);
      holder = own.children as MdastContent[];
    }
    this.open = open;
  }
}
