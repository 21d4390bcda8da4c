// The one set of renderer settings of chat markdown, and the plainer one of documents.
import type { Element, ElementContent, Root } from "hast";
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

/** What a remark plugin adds to its processor's data: syntax extensions of the parser and the tree builder. */
type SyntaxData = Record<string, unknown[] | undefined>;

/** The syntax that `plugins` add to a processor, built once. */
function builtSyntax(plugins: ((this: { data(): SyntaxData }) => void)[]): SyntaxData {
  const data: SyntaxData = {};
  for (const plugin of plugins) plugin.call({ data: () => data });
  return data;
}

/**
 * GitHub-flavoured markdown and math for chat. The renderer sets up a processor at every render, and these
 * plugins build their syntax tables anew each time they are set up (a fixed cost at every streamed delta):
 * they are built once here and the same tables are handed to every processor.
 */
const chatSyntax = builtSyntax([remarkGfm, remarkMath] as never[]);
function remarkChatSyntax(this: { data(): object }) {
  const data = this.data() as SyntaxData;
  for (const [key, extensions] of Object.entries(chatSyntax)) data[key] = [...(data[key] ?? []), ...(extensions ?? [])];
}

export const chatMarkdownOptions: Readonly<Options> = {
  remarkPlugins: [remarkBoundedNesting, remarkChatSyntax],
  // KaTeX's trust stays off: \href, \url and \includegraphics render inert.
  rehypePlugins: [rehypeTaskListLabels, [rehypeKatex, { throwOnError: false, trust: false }]],
  components: markdownComponents,
  skipHtml: true,
  urlTransform: referenceUrlTransform,
};

/** What the markdown of one group of a long table or list renders: the table's head, or its rows or items alone. */
export type MarkdownPart = "head" | "rows" | "items";

const elementsOf = (nodes: readonly ElementContent[] | Root["children"]) => nodes.filter((node): node is Element => node.type === "element");

/** Keeps of the tree's table or list only the part that a group renders into the one table or list of its block. */
function rehypeOnlyPart(part: MarkdownPart) {
  return (tree: Root) => {
    const [top] = elementsOf(tree.children);
    if (!top) return;
    const parts = part === "head" ? elementsOf(top.children).filter((node) => node.tagName === "thead")
      : part === "rows" ? elementsOf(top.children).filter((node) => node.tagName === "tbody").flatMap((body) => elementsOf(body.children))
      : elementsOf(top.children);
    tree.children = parts;
  };
}

/** The settings of chat markdown for each part of a grouped table or list. */
export const chatPartOptions: Readonly<Record<MarkdownPart, Readonly<Options>>> = Object.fromEntries(
  (["head", "rows", "items"] as const).map((part) => [
    part,
    { ...chatMarkdownOptions, rehypePlugins: [...(chatMarkdownOptions.rehypePlugins ?? []), [rehypeOnlyPart, part]] },
  ]),
) as Record<MarkdownPart, Readonly<Options>>;

// The renderer's default for raw HTML: shown as its literal text, never parsed, so a README's HTML header
// stays readable instead of vanishing.
export const documentMarkdownOptions: Readonly<Options> = {
  remarkPlugins: [remarkBoundedNesting, remarkGfm],
  rehypePlugins: [rehypeTaskListLabels],
  components: documentMarkdownComponents,
};
