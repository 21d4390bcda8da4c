import "@testing-library/jest-dom/vitest";
import { configure } from "@testing-library/react";
import { createInlineMarkdownParser } from "./src/workspace/markdown/inlineMarkdownParser";
import { installMarkdownParser } from "./src/workspace/markdown/markdownParser";

// What a component reaches in a blink on a quiet machine can take seconds on a small, busy one.
configure({ asyncUtilTimeout: 5_000 });

// There are no workers here: markdown is parsed in place, by the same chain the worker runs.
installMarkdownParser(createInlineMarkdownParser());
