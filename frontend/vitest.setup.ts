import "@testing-library/jest-dom/vitest";
import { configure } from "@testing-library/react";
import { createInlineMarkdownParser } from "./src/workspace/transcript/markdown/inlineMarkdownParser";
import { installMarkdownParser } from "./src/workspace/transcript/markdown/markdownParser";

// What a component reaches in a blink on a quiet machine can take seconds on two processors shared with
// other work.
configure({ asyncUtilTimeout: 15_000 });

// There are no workers here: markdown is parsed in place, by the same chain the worker runs.
installMarkdownParser(createInlineMarkdownParser());
