// A markdown text parsed a window at a time into the syntax tree of the one document it is. Within one parse
// the parser's time grows faster than the text (its containers above all); across windows it grows with the
// text alone. The parser itself says where its blocks are: of a window's top-level nodes all but the last are
// the document's, since the lines that decide them are in the window; the last, which the text after the
// window may still change, is parsed again at the start of the next window, with the nodes before it that
// leave the parser in a state of their own (a container or a paragraph on the line just before it, indented
// code however far before). A long list or table is cut between its items or rows in the same way.
//
// What the document shares across its blocks, its definitions, reaches each window as the parser's own
// result: whether a bracketed label is a reference depends only on whether the document defines that label,
// so a window is parsed with a stand-in definition of each label it cites that is defined elsewhere. The
// stand-ins come from a scan of the text for what looks like a definition; once every window is parsed the
// document's definitions are known, and a window whose stand-ins were wrong for a label it cites is parsed
// again with the right ones. The tree of the whole text is built from the windows' nodes, so that the
// definitions' destinations, the footnotes' numbers and their list are the document's.
import type { List, Root as MdastRoot, RootContent as MdastContent, Table } from "mdast";

/** What to parse: the text's parts in order, each parsed as a document of its own or shown as it is. */
export interface TextPart {
  start: number;
  end: number;
  /** Set on a part shown as it is: what stands for it in the tree. */
  placeholder?: MdastContent;
}

export interface WindowedParse {
  /** Parses the next window, or parses again one whose stand-in definitions were wrong: true once done. */
  step(): boolean;
  /** The tree of the whole text, once `step` said it is done. */
  tree(): MdastRoot;
  /** About how many characters are still to parse. */
  remaining(): number;
}

/** About how much text one window holds: what the parser takes in well under the time of a frame. */
export const windowCharacters = 8192;

/** A label as the parser matches it: its blanks collapsed, without case. A footnote's keeps its caret. */
const labelKey = (label: string) => label.replace(/[\t\n\r ]+/g, " ").trim().toLowerCase().toUpperCase();

/** A bracketed label in running text: what a reference cites, or what a definition defines. */
const labelPattern = /\[((?:[^\\[\]]|\\.){1,999})\]/g;
/** A line that looks like a definition's first, within a quote or a list item too. */
const definitionLike = /^[ \t>]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)?\[((?:[^\\[\]]|\\.){1,999})\]:/gm;

function citedLabels(text: string): Set<string> {
  const labels = new Set<string>();
  for (const [, label] of text.matchAll(labelPattern)) {
    const key = labelKey(label!);
    if (key && key !== "^") labels.add(key);
  }
  return labels;
}

type Node = MdastRoot | MdastContent;

/** Adds the labels that the nodes define, within lists, quotes and footnotes too. */
function addDefinitions(nodes: readonly Node[], into: Set<string>): Set<string> {
  const pending: Node[] = [...nodes];
  while (pending.length > 0) {
    const node = pending.pop()!;
    if (node.type === "definition") into.add(node.identifier.toUpperCase());
    else if (node.type === "footnoteDefinition") into.add(`^${node.identifier.toUpperCase()}`);
    if (node.type === "root" || node.type === "list" || node.type === "listItem" || node.type === "blockquote" || node.type === "footnoteDefinition") pending.push(...node.children);
  }
  return into;
}

/** Stand-in definitions of the labels, before a window's text: footnotes, then links, each its own block; a
 * footnote last is closed by a comment, so that an indented line after it is not its content. */
function standIns(labels: Iterable<string>): string {
  const footnotes: string[] = [];
  const links: string[] = [];
  for (const label of labels) (label.startsWith("^") ? footnotes : links).push(label);
  const blocks = [...footnotes.map((label) => `[${label}]: x`), ...links.map((label) => `[${label}]: #`)];
  if (footnotes.length > 0 && links.length === 0) blocks.push("<!-- -->");
  return blocks.length > 0 ? `${blocks.join("\n\n")}\n\n` : "";
}

const countLines = (text: string) => text.match(/\r\n?|\n/g)?.length ?? 0;

/** Nodes after which the parser starts the next block afresh, as at a document's start. */
const settled = new Set<MdastContent["type"]>(["heading", "thematicBreak"]);

interface Window {
  start: number;
  end: number;
  /** A cut table's head, parsed before its rows. */
  head: string;
  /** The labels given stand-in definitions. */
  standIns: readonly string[];
  /** The labels defined for the parse: the stand-ins and the window's own definitions. */
  defined: Set<string>;
  /** The nodes taken from it: all but what is parsed again, which begins at `next`. */
  nodes: MdastContent[];
  next: number;
  /** Whether its last node is a list or table that the next window goes on with. */
  cut: boolean;
  /** Whether its first node goes on with the previous window's list or table. */
  continues: boolean;
}

export interface WindowOptions {
  /** About how many characters a window holds. */
  width?: number;
  /** Where blocks likely end, in order: a window ends at the first of them past its width, where that is not
   * far past it, so that a block a little wider than a window is parsed once and not again in a wider one. */
  likelyEnds?: readonly number[];
}

/**
 * Parses `text` a window at a time with `parse`, the part after part; a part with a placeholder is not
 * parsed, and the placeholder stands in its place.
 */
export function parseInWindows(text: string, parts: readonly TextPart[], parse: (text: string) => MdastRoot, { width = windowCharacters, likelyEnds = [] }: WindowOptions = {}): WindowedParse {
  // Line starts as the parser counts lines: after a line feed, a carriage return, or both.
  const lineStarts = [0];
  for (const ending of text.matchAll(/\r\n?|\n/g)) lineStarts.push(ending.index + ending[0].length);
  const lineAt = (offset: number) => {
    let [low, high] = [0, lineStarts.length - 1];
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (lineStarts[middle]! <= offset) low = middle;
      else high = middle - 1;
    }
    return low;
  };
  const lineEnd = (line: number) => lineStarts[line + 1] ?? text.length;
  const isBlankLine = (line: number) => text.slice(lineStarts[line], lineEnd(line)).trim() === "";

  const candidates = new Set<string>();
  for (const [, label] of text.matchAll(definitionLike)) candidates.add(labelKey(label!));
  /** The labels that the document defines, as far as it has been parsed. */
  const defined = new Set<string>();

  /** The first likely end of a block at `offset` or after it. */
  const likelyEndFrom = (offset: number) => {
    let [low, high] = [0, likelyEnds.length];
    while (low < high) {
      const middle = (low + high) >> 1;
      if (likelyEnds[middle]! < offset) low = middle + 1;
      else high = middle;
    }
    return likelyEnds[low];
  };

  /** Where a window that begins at `start` and reaches at least `least` ends: at the likely end of a block
   * after it where that is near, after a line with text, and past the blank lines after it and the next line
   * with text, so that the block before them is not its last. */
  const windowEnd = (start: number, least: number, limit: number) => {
    const likely = likelyEndFrom(least);
    if (likely !== undefined && likely - start <= 8 * width) least = likely;
    let line = lineAt(Math.min(Math.max(start, least), limit) - 1);
    while (lineEnd(line) < limit && isBlankLine(line)) line++;
    while (lineEnd(line) < limit && isBlankLine(line + 1)) line++;
    if (lineEnd(line) < limit) line++;
    return Math.min(lineEnd(line), limit);
  };

  function parseWindow(start: number, end: number, limit: number, head: string, labels: readonly string[], continues: boolean): Window | null {
    const before = standIns(labels);
    const beforeLines = countLines(before);
    const tree = parse(before + head + text.slice(start, end));
    const all = tree.children;
    const nodes = all.filter((node) => node.position!.start.line > beforeLines);
    const window: Window = { start, end, head, standIns: labels, defined: addDefinitions(all, new Set(labels)), nodes, next: end, cut: false, continues };
    if (end >= limit || nodes.length === 0) return window;
    const firstLine = lineAt(start) - beforeLines - countLines(head) - 1;
    const lineOf = (node: { position?: { start: { line: number } } }) => firstLine + node.position!.start.line;
    const indentedCode = (node: MdastContent) => node.type === "code" && !/^ {0,3}(?:`{3}|~{3})/.test(text.slice(lineStarts[lineOf(node)], lineEnd(lineOf(node))));
    let last = nodes.length - 1;
    while (last > 0) {
      const previous = nodes[last - 1]!;
      const adjacent = previous.position!.end.line >= nodes[last]!.position!.start.line - 1;
      if (!((adjacent && !settled.has(previous.type)) || indentedCode(previous))) break;
      last--;
    }
    if (last > 0) return { ...window, nodes: nodes.slice(0, last), next: lineStarts[lineOf(nodes[last]!)]! };
    // Nothing but the block the text after the window may change: a list or table is cut before its last item or
    // row; anything else needs a wider window.
    const [first] = nodes;
    const kept = first!.type === "table" ? 3 : 2;
    if ((first!.type !== "list" && first!.type !== "table") || first!.children.length < kept) return null;
    const children = first!.children.slice(0, -1);
    const cutAt = lineStarts[lineOf(first!.children.at(-1)!)]!;
    if (cutAt <= start) return null;
    return { ...window, nodes: [{ ...first!, children } as MdastContent], next: cutAt, cut: true };
  }

  const windows: Window[] = [];
  let partIndex = 0;
  let position = parts[0]?.start ?? 0;
  let head = "";
  let continues = false;
  let checked = 0;
  let result: MdastRoot | null = null;

  /** Parses the next window of the current part: the smallest that gives a node to keep. */
  function parseNext(part: TextPart) {
    let end = windowEnd(position, position + width, part.end);
    for (;;) {
      const labels = [...citedLabels(text.slice(position, end))].filter((label) => candidates.has(label) || defined.has(label));
      const window = parseWindow(position, end, part.end, head, labels, continues);
      if (window) {
        addDefinitions(window.nodes, defined);
        windows.push(window);
        // A cut table's rows are parsed after its head, in every window that goes on with it.
        const cutTable = window.nodes.at(-1);
        if (!window.cut) head = "";
        else if (!continues) head = cutTable!.type === "table" ? tableHead(cutTable!, window) : "";
        continues = window.cut;
        position = window.next;
        return;
      }
      // Twice as wide, or, where a block likely ends further on, wide enough for it.
      end = windowEnd(position, Math.max(position + 2 * (end - position), likelyEndFrom(end + 1) ?? 0), part.end);
    }
  }

  /** The head and delimiter rows of a table that begins a window. */
  function tableHead(table: MdastContent, window: Window): string {
    const firstLine = lineAt(window.start) - countLines(standIns(window.standIns)) - 1;
    const line = firstLine + table.position!.start.line;
    return text.slice(lineStarts[line], lineEnd(line + 1));
  }

  /** Whether the window was parsed with a label defined that the document does not define, or the reverse,
   * for a label that what is taken from it cites. */
  const wrong = (window: Window) => [...citedLabels(text.slice(window.start, window.next))].some((label) => defined.has(label) !== window.defined.has(label));

  function build(): MdastRoot {
    const children: MdastContent[] = [];
    let open: List | Table | null = null;
    let next = 0;
    for (const part of parts) {
      if (part.placeholder) {
        children.push(part.placeholder);
        open = null;
        continue;
      }
      for (; next < windows.length && windows[next]!.start < part.end; next++) {
        const window = windows[next]!;
        let nodes = window.nodes;
        if (window.continues && open && nodes[0]?.type === open.type) {
          const [first, ...rest] = nodes as [List | Table, ...MdastContent[]];
          // A table's rows come after the head that was parsed with them.
          (open.children as MdastContent[]).push(...(open.type === "table" ? first.children.slice(1) : first.children));
          if (open.type === "list") open.spread ||= (first as List).spread ?? false;
          nodes = rest;
        }
        if (window.cut && nodes.length > 0) {
          const last = nodes.at(-1) as List | Table;
          open = { ...last, children: [...last.children] } as List | Table;
          children.push(...nodes.slice(0, -1), open);
        } else {
          children.push(...nodes);
          if (!window.cut) open = null;
        }
      }
    }
    return { type: "root", children };
  }

  return {
    step() {
      if (result) return true;
      const part = parts[partIndex];
      if (part) {
        if (part.placeholder || position >= part.end) {
          partIndex += 1;
          position = parts[partIndex]?.start ?? text.length;
          head = "";
          continues = false;
        } else {
          parseNext(part);
        }
        return false;
      }
      // Every window parsed: the document's definitions are known; each window whose stand-ins were wrong for
      // what it cites is parsed again with the right ones.
      for (; checked < windows.length; checked++) {
        const window = windows[checked]!;
        if (!wrong(window)) continue;
        const part = parts.find((candidate) => candidate.start <= window.start && window.start < candidate.end)!;
        const labels = [...citedLabels(text.slice(window.start, window.end))].filter((label) => defined.has(label));
        const again = parseWindow(window.start, window.end, part.end, window.head, labels, window.continues);
        if (again && again.next === window.next && again.cut === window.cut) windows[checked] = again;
        checked += 1;
        return false;
      }
      result = build();
      return true;
    },
    tree() {
      if (!result) throw new Error("the text is still being parsed");
      return result;
    },
    remaining: () => (result ? 0 : Math.max(0, text.length - position) + (windows.length - checked)),
  };
}
