// A markdown text parsed a window at a time into the syntax tree of the one document it is. Within one parse
// the parser's time grows faster than the text (its containers above all); across windows it grows with the
// text alone. Windows begin and end at the cuts of the parser's own block pass (blockStructure.ts), where a
// parse begun reads what follows as the whole document does: a window keeps what comes before the cut it
// ends at, and reads on to the end of the block after that cut, so that what it keeps is followed as in the
// text. A cut inside a long block quote, list or table leaves that block open: the next window's parse of it
// opens it again, and its children join the open one's.
//
// The document's definitions reach every window as the parser's own lists of defined labels
// (definedLabels.ts), so a window's references are what they are in the document. The tree of the whole
// text is built from the windows' nodes, so that the definitions' destinations, the footnotes' numbers and
// their list are the document's.
import type { Root as MdastRoot, RootContent as MdastContent } from "mdast";
import type { Cut } from "./blockStructure";

/** What to parse: the text's parts in order, each parsed as a document of its own or shown as it is. */
export interface TextPart {
  start: number;
  end: number;
  /** Set on a part shown as it is: what stands for it in the tree. */
  placeholder?: MdastContent;
}

export interface WindowedParse {
  /** Parses the next window: true once done. */
  step(): boolean;
  /** The tree of the whole text, once `step` said it is done. */
  tree(): MdastRoot;
  /** About how many characters are still to parse. */
  remaining(): number;
}

type Node = MdastRoot | MdastContent;
type Parent = Extract<Node, { children: unknown }>;

const hasChildren = (node: Node): node is Parent => "children" in node;

/** Containers that a cut may lie inside, as the syntax tree has them: a list's items and a table's rows are
 * the children a cut comes before. */
const openable = new Set(["blockquote", "list", "table"]);

/**
 * Parses the parts of `text` a window at a time with `parse`, from the cuts of its block pass (in order); a
 * part with a placeholder is not parsed, and the placeholder stands in its place.
 */
export function parseInWindows(text: string, parts: readonly TextPart[], cuts: readonly Cut[], parse: (source: string) => MdastRoot): WindowedParse {
  const children: MdastContent[] = [];
  /** The containers left open by the last window, outermost first: its cut lay inside them. */
  let open: Parent[] = [];
  let partIndex = 0;
  /** The next cut to consider, and where the next window begins. */
  let nextCut = 0;
  let position = parts[0]?.start ?? 0;
  let from: Cut | null = null;
  let result: MdastRoot | null = null;

  /** The window that begins at `start` (at the cut `begun`, if any): it keeps what comes before the first cut
   * past it within the part, and reads on to the end of that cut's block. */
  function parseWindow(part: TextPart) {
    while (nextCut < cuts.length && cuts[nextCut]!.at <= position) nextCut++;
    const until = nextCut < cuts.length && cuts[nextCut]!.at < part.end ? cuts[nextCut]! : null;
    const prefix = from?.prefix ?? "";
    const readTo = until ? Math.min(part.end, Math.max(until.blockEnd, until.at)) : part.end;
    const tree = parse(prefix + text.slice(position, readTo));
    const shift = position - prefix.length;
    const startOf = (node: Node) => node.position!.start.offset! + shift;
    const endOf = (node: Node) => node.position!.end.offset! + shift;

    // What the window keeps: the nodes before the cut it ends at, and of those that hold the cut, the
    // children before it; those stay open.
    let kept = tree.children;
    let opened: Parent[] = [];
    if (until) {
      kept = kept.filter((node) => startOf(node) < until.at);
      let holder: Parent | undefined = kept.at(-1) && hasChildren(kept.at(-1)!) && endOf(kept.at(-1)!) > until.at ? (kept.at(-1) as Parent) : undefined;
      const path: Parent[] = [];
      while (holder && openable.has(holder.type)) {
        const inner = holder.children.filter((child) => startOf(child as Node) < until.at) as MdastContent[];
        const copy = { ...holder, children: inner } as Parent;
        path.push(copy);
        const last = inner.at(-1);
        holder = last && hasChildren(last) && openable.has(last.type) && endOf(last) > until.at ? (last as Parent) : undefined;
      }
      // Put the copies in place of the nodes they were taken from, outermost first.
      if (path.length > 0) {
        kept = [...kept.slice(0, -1), path[0] as MdastContent];
        for (let level = 1; level < path.length; level++) (path[level - 1]!.children as MdastContent[]).splice(-1, 1, path[level] as MdastContent);
      }
      opened = path;
    }

    // A window that begins inside open containers opens them again: its first node's chain of containers goes
    // on with them, level by level (each level's first child is the next level's container), and its later
    // nodes follow them. A cut table's head, read again before its rows, is the open table's already.
    let rest = kept;
    const mapped = new Map<Node, Parent>();
    if (from && from.chain > 0 && open.length > 0) {
      let fresh: Node | undefined = rest[0];
      for (let level = 0; level < open.length; level++) {
        const target = open[level]!;
        if (!fresh || fresh.type !== target.type || !hasChildren(fresh)) break;
        mapped.set(fresh, target);
        const innermost = level === open.length - 1;
        const joining = innermost ? (fresh.children as MdastContent[]).filter((child) => startOf(child) >= position) : (fresh.children as MdastContent[]).slice(1);
        (target.children as MdastContent[]).push(...joining);
        if (target.type === "list" && fresh.type === "list") target.spread ||= fresh.spread ?? false;
        fresh = innermost ? undefined : fresh.children[0];
      }
      if (mapped.size > 0) rest = rest.slice(1);
    }
    children.push(...rest);
    open = opened.map((node) => mapped.get(node) ?? node);
    from = until;
    position = until ? until.at : part.end;
  }

  return {
    step() {
      if (result) return true;
      const part = parts[partIndex];
      if (!part) {
        result = { type: "root", children };
        return true;
      }
      if (part.placeholder || position >= part.end) {
        if (part.placeholder) children.push(part.placeholder);
        open = [];
        from = null;
        partIndex += 1;
        position = parts[partIndex]?.start ?? text.length;
        return false;
      }
      parseWindow(part);
      return false;
    },
    tree() {
      if (!result) throw new Error("the text is still being parsed");
      return result;
    },
    remaining: () => (result ? 0 : Math.max(1, text.length - position)),
  };
}
