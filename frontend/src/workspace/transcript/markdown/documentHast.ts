// A document's syntax tree turned into elements a top-level block at a time, each exactly as the chain turns
// the whole tree: what the whole tree shares across its blocks is handed to each block's turn (the
// document's definitions, the footnotes' order and counts so far, the formulas typeset so far), and the list
// of footnotes is made once, at the end. A block whose tree and whose share of those is unchanged keeps its
// elements: a text that grows turns only its new blocks, and its last.
import type { Element, ElementContent, Root } from "hast";
import type { FootnoteDefinition, Definition, Root as MdastRoot, RootContent as MdastContent } from "mdast";
import { defaultHandlers, toHast, type Handler, type Options as ToHastOptions, type State } from "mdast-util-to-hast";
import type { Processor } from "unified";

/** What the blocks of one document share as they are turned, in document order. */
export interface DocumentShare {
  definitions: Map<string, Definition>;
  footnotes: Map<string, FootnoteDefinition>;
  footnoteOrder: string[];
  footnoteCounts: Map<string, number>;
  /** Formulas typeset so far: past the document's bound, the rest show their source. */
  formulas: { count: number };
}

export const emptyShare = (): DocumentShare => ({ definitions: new Map(), footnotes: new Map(), footnoteOrder: [], footnoteCounts: new Map(), formulas: { count: 0 } });

/** The document's definitions, first of each label, as the whole tree's turn collects them. */
export function collectDefinitions(nodes: readonly MdastContent[], share: DocumentShare): void {
  const pending: (MdastRoot | MdastContent)[] = [...nodes].reverse();
  while (pending.length > 0) {
    const node = pending.pop()!;
    if (node.type === "definition" || node.type === "footnoteDefinition") {
      const id = String(node.identifier).toUpperCase();
      if (node.type === "definition") {
        if (!share.definitions.has(id)) share.definitions.set(id, node);
      } else if (!share.footnotes.has(id)) share.footnotes.set(id, node);
    }
    if ("children" in node) for (let index = node.children.length - 1; index >= 0; index--) pending.push(node.children[index] as MdastContent);
  }
}

/** The share a turn works with: set in place of the state's own as the tree's root is turned. */
let current: DocumentShare | null = null;
/** Whether the turn under way makes the list of footnotes (the end of the document). */
let footing = false;

const sharedRoot: Handler = (state, node) => {
  if (current) {
    state.definitionById = current.definitions;
    state.footnoteById = current.footnotes;
    if (footing) {
      state.footnoteOrder = current.footnoteOrder;
      state.footnoteCounts = current.footnoteCounts;
    }
  }
  return (defaultHandlers.root as Handler)(state, node, undefined);
};

/** A footnote reference numbered in the document's order, not the block's own (whose list stays empty, so
 * that no block makes a list of footnotes of its own). */
const sharedFootnoteReference: Handler = (state: State, node, parent) => {
  if (!current || footing) return (defaultHandlers.footnoteReference as Handler)(state, node, parent);
  const [order, counts] = [state.footnoteOrder, state.footnoteCounts];
  state.footnoteOrder = current.footnoteOrder;
  state.footnoteCounts = current.footnoteCounts;
  try {
    return (defaultHandlers.footnoteReference as Handler)(state, node, parent);
  } finally {
    state.footnoteOrder = order;
    state.footnoteCounts = counts;
  }
};

/** The handlers of the block's turn: the chain's own, with the document's share. */
export const sharedHandlers = (handlers: Record<string, Handler>): Record<string, Handler> => ({ ...handlers, root: sharedRoot, footnoteReference: sharedFootnoteReference });

export interface BlockTurner {
  /** The elements of a run of top-level blocks, as the whole tree's turn makes them (a line feed between each
   * two), given the share so far, which it advances. */
  blocks(nodes: readonly MdastContent[], share: DocumentShare): ElementContent[];
  /** The list of footnotes at the document's end, if any footnote was cited. */
  footer(share: DocumentShare): ElementContent[];
}

/**
 * Turns blocks as `remark` (the chain's syntax tree plugins) and `rehype` (its element plugins, the formula
 * bound among them counting in the share) do the whole tree, with the handlers `toHastOptions` gives.
 */
export function blockTurner(remark: Processor<MdastRoot, MdastRoot, MdastRoot>, rehype: Processor<Root, Root, Root>, toHastOptions: ToHastOptions, formulaCount: { current: { count: number } | null }): BlockTurner {
  const options: ToHastOptions = { ...toHastOptions, handlers: sharedHandlers((toHastOptions.handlers ?? {}) as Record<string, Handler>) };
  const turn = (tree: MdastRoot, share: DocumentShare): ElementContent[] => {
    current = share;
    formulaCount.current = share.formulas;
    try {
      const hast = toHast(remark.runSync(tree) as MdastRoot, options) as Root;
      return (rehype.runSync(hast) as Root).children as ElementContent[];
    } finally {
      current = null;
      formulaCount.current = null;
    }
  };
  return {
    blocks: (nodes, share) => turn({ type: "root", children: [...nodes] }, share),
    footer(share) {
      if (share.footnoteOrder.length === 0) return [];
      footing = true;
      try {
        return turn({ type: "root", children: [] }, share);
      } finally {
        footing = false;
      }
    },
  };
}

export type { Element };
