// The one set of renderer settings of chat markdown, and the plainer one of documents.
import type { Options } from "react-markdown";
import rehypeKatex from "rehype-katex";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import { detectReference } from "../references/detectReference";
import { remarkBoundedNesting } from "./boundedNesting";
import { documentMarkdownComponents, markdownComponents } from "./markdownComponents";
import { rehypeTaskListLabels } from "./taskListLabels";

/**
 * Only addresses and paths that the reference detector accepts survive; any other URL (javascript:,
 * data:, mailto:, ...) becomes empty, so its element renders as plain text.
 */
export function referenceUrlTransform(url: string): string {
  return detectReference(url, true) ? url : "";
}

export const chatMarkdownOptions: Readonly<Options> = {
  remarkPlugins: [remarkBoundedNesting, remarkGfm, remarkMath],
  // KaTeX's trust stays off: \href, \url and \includegraphics render inert.
  rehypePlugins: [rehypeTaskListLabels, [rehypeKatex, { throwOnError: false, trust: false }]],
  components: markdownComponents,
  skipHtml: true,
  urlTransform: referenceUrlTransform,
};

// The renderer's default for raw HTML: shown as its literal text, never parsed, so a README's HTML header
// stays readable instead of vanishing.
export const documentMarkdownOptions: Readonly<Options> = {
  remarkPlugins: [remarkBoundedNesting, remarkGfm],
  rehypePlugins: [rehypeTaskListLabels],
  components: documentMarkdownComponents,
};
