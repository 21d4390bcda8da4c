// Imported by the test files whose components show markdown: the tests have no workers, so markdown is parsed in
// place, by the same chain the worker runs. Only those files pay for loading the chain into their fresh context.
import { createInlineMarkdownParser } from "../inlineMarkdownParser";
import { installMarkdownParser } from "../markdownParser";

installMarkdownParser(createInlineMarkdownParser());
