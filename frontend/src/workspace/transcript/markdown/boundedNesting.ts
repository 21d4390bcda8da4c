// Lists, block quotes and emphasis nested without end: the parser spends time growing with the square of a
// line's markers, and the tree builders, the renderer and the engine's layout give up on a deep enough tree.
// Past a fixed depth the parser begins no list or block quote, and emphasis is flat in the tree.
import type { Nodes, Parent, Root, RootContent } from "mdast";
import { blockQuote, list } from "micromark-core-commonmark";
import type { Construct, Extension, FullNormalizedExtension, Point } from "micromark-util-types";
import type { Processor } from "unified";

/** How many lists and block quotes may hold one another. */
export const maxNestingDepth = 32;
/** How many emphases (strong, emphasis, strikethrough) may hold one another. */
export const maxEmphasisDepth = 8;

/** Where containers were matched on the line being read, and how deep each is: a container begun after
 * them on the same line is one deeper than the last. */
interface LineDepths {
  line: number;
  matched: [offset: number, depth: number][];
}

const lineDepths = new WeakMap<object, LineDepths>();

/** Notes that a container of `depth` was matched at `at`: earlier notes past it on its line were
 * attempts that gave way (the parser checks a line before it reads it). */
function noteDepth(parser: object, at: Point, depth: number): void {
  let known = lineDepths.get(parser);
  if (!known || known.line !== at.line) lineDepths.set(parser, (known = { line: at.line, matched: [] }));
  while (known.matched.length > 0 && known.matched.at(-1)![0] >= at.offset) known.matched.pop();
  known.matched.push([at.offset, depth]);
}

function depthBefore(parser: object, at: Point): number {
  const known = lineDepths.get(parser);
  if (!known || known.line !== at.line) return 0;
  for (let index = known.matched.length - 1; index >= 0; index--) if (known.matched[index]![0] < at.offset) return known.matched[index]![1];
  return 0;
}

interface DepthState {
  nestingDepth?: number;
}

/**
 * The parser's own list and block quote stay in its tables beside these, which stand before them: they would
 * begin what these decline. Each parse has tables of its own, so they leave it as the first of these begins a
 * container. (A container that goes on with a line tries the parser's own construct directly, not through
 * the tables, and so does a list's next item.)
 */
function ownConstructsRemoved(constructs: FullNormalizedExtension): void {
  for (const [code, entries] of Object.entries(constructs.document)) {
    if (Array.isArray(entries) && entries.some((entry) => entry === list || entry === blockQuote)) {
      constructs.document[code as unknown as number] = entries.filter((entry) => entry !== list && entry !== blockQuote);
    }
  }
}

/**
 * A container of the parser's own that is not begun past `maxNestingDepth` lists and block quotes: its
 * marker there is the text of the deepest one. Each container notes its depth where it begins and where a
 * line goes on with it, so that one begun after it on a line knows how deep it is.
 */
function bounded(construct: Construct): Construct {
  const continuation = construct.continuation!;
  return {
    ...construct,
    name: `bounded ${construct.name}`,
    tokenize(effects, ok, nok) {
      const { parser } = this;
      ownConstructsRemoved(parser.constructs);
      const at = this.now();
      const depth = depthBefore(parser, at) + 1;
      if (depth > maxNestingDepth) return (code) => nok(code);
      (this.containerState as DepthState).nestingDepth = depth;
      return construct.tokenize.call(this, effects, (code) => {
        noteDepth(parser, at, depth);
        return ok(code);
      }, nok);
    },
    continuation: {
      ...continuation,
      tokenize(effects, ok, nok) {
        const { parser } = this;
        const at = this.now();
        const depth = (this.containerState as DepthState).nestingDepth ?? 0;
        return continuation.tokenize.call(this, effects, (code) => {
          noteDepth(parser, at, depth);
          return ok(code);
        }, nok);
      },
    },
  };
}

const boundedList = bounded(list);
const boundedBlockQuote = bounded(blockQuote);

/** The parser's extension that stops lists and block quotes at `maxNestingDepth`. */
export const boundedNestingSyntax: Extension = {
  document: {
    ...Object.fromEntries([..."*+-0123456789"].map((marker) => [marker.charCodeAt(0), boundedList])),
    [">".charCodeAt(0)]: boundedBlockQuote,
  },
};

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

/** The remark plugin: bounds nesting as the text is parsed, and emphasis in the tree after it. */
export function remarkBoundedNesting(this: Processor) {
  const data = this.data();
  (data.micromarkExtensions ??= []).push(boundedNestingSyntax);
  return (tree: Root) => {
    flattenDeepNesting(tree);
    flattenDeepEmphasis(tree);
  };
}
