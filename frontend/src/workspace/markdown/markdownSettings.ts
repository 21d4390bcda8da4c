// How parsed markdown becomes elements: the renderer's settings for chat and for documents. Parsing itself
// happens elsewhere (markdownPipeline.ts, in a worker); the renderer is handed the finished tree.
import type { Root } from "hast";
import type { ReactElement } from "react";
import Markdown, { type Options } from "react-markdown";
import { detectReference } from "../references/detectReference";
import { documentMarkdownComponents, markdownComponents } from "./markdownComponents";

/**
 * Only addresses and paths that the reference detector accepts survive; any other URL (javascript:,
 * data:, mailto:, ...) becomes empty, so its element renders as plain text.
 */
export function referenceUrlTransform(url: string): string {
  return detectReference(url, true) ? url : "";
}

export type MarkdownVariant = "chat" | "document";

const elementOptions: Record<MarkdownVariant, Readonly<Options>> = {
  chat: { components: markdownComponents, skipHtml: true, urlTransform: referenceUrlTransform },
  // The renderer's default for raw HTML: shown as its literal text, never parsed, so a README's HTML header
  // stays readable instead of vanishing.
  document: { components: documentMarkdownComponents },
};

/** A rehype plugin that puts a finished tree in place of what the renderer parsed (nothing). */
function rehypeFinishedTree(tree: Root) {
  return () => tree;
}

/** The elements of a finished tree, through the markdown component: its URL transform, its handling of raw
 * HTML and its element renderers. */
export function treeElements(tree: Root, variant: MarkdownVariant): ReactElement {
  return Markdown({ ...elementOptions[variant], rehypePlugins: [[rehypeFinishedTree, tree]], children: "" });
}
