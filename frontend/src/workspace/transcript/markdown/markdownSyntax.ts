// The markdown the page reads, for the parser of its chain and for its block pass alike: one list of
// extensions each, so that where blocks begin and end is what the chain's parser decides.
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkParse from "remark-parse";
import { unified, type PluggableList } from "unified";
import type { Extension } from "micromark-util-types";
import { remarkBoundedNesting } from "./boundedNesting";
import { remarkDefinedLabels } from "./definedLabels";

export type MarkdownBase = "chat" | "document";

/** Chat markdown has formulas; documents are GitHub-flavoured markdown without them. */
export const remarkPlugins: Record<MarkdownBase, PluggableList> = {
  chat: [remarkBoundedNesting, remarkGfm, remarkMath, remarkDefinedLabels],
  document: [remarkBoundedNesting, remarkGfm, remarkDefinedLabels],
};

const syntaxes = new Map<MarkdownBase, readonly Extension[]>();

/** The parser's extensions for the markdown of `base`. */
export function markdownSyntax(base: MarkdownBase): readonly Extension[] {
  let syntax = syntaxes.get(base);
  if (!syntax) {
    syntax = unified().use(remarkParse).use(remarkPlugins[base]).freeze().data().micromarkExtensions ?? [];
    syntaxes.set(base, syntax);
  }
  return syntax;
}
