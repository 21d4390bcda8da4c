// The markdown the page reads, for the parser of its chain and for its block pass alike: one list of
// extensions each, so that where blocks begin and end is what the chain's parser decides.
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkParse from "remark-parse";
import { unified, type PluggableList, type Processor } from "unified";
import { combineExtensions } from "micromark-util-combine-extensions";
import type { Extension } from "micromark-util-types";
import { remarkBoundedNesting } from "./boundedNesting";
import { remarkDefinedLabels } from "./definedLabels";

export type MarkdownBase = "chat" | "document";

/**
 * The parser's extensions joined into one, once: the parser joins those it is given with its own at every
 * parse, and the many windows of a text, and the block pass's stretches, are each a parse. Joined in their
 * order, they stand in each table as they would one by one.
 */
function remarkJoinedSyntax(this: Processor) {
  const data = this.data();
  if (data.micromarkExtensions && data.micromarkExtensions.length > 1) data.micromarkExtensions = [combineExtensions(data.micromarkExtensions)];
}

/** Chat markdown has formulas; documents are GitHub-flavoured markdown without them. */
export const remarkPlugins: Record<MarkdownBase, PluggableList> = {
  chat: [remarkBoundedNesting, remarkGfm, remarkMath, remarkDefinedLabels, remarkJoinedSyntax],
  document: [remarkBoundedNesting, remarkGfm, remarkDefinedLabels, remarkJoinedSyntax],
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
