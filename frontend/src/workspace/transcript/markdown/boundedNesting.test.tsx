import { render } from "@testing-library/react";
import type { BlockContent, Root, RootContent } from "mdast";
import { flattenDeepNesting, maxEmphasisDepth, maxNestingDepth } from "./boundedNesting";
import { MarkdownContent } from "./MarkdownContent";
import "./testing/parsedInPlace";

/** The most lists and block quotes any element of the rendering sits in. */
function deepestNesting(container: HTMLElement): number {
  let deepest = 0;
  for (const element of container.querySelectorAll("ul, ol, blockquote")) {
    let depth = 0;
    for (let at: Element | null = element; at && at !== container; at = at.parentElement) {
      if (at.matches("ul, ol, blockquote")) depth++;
    }
    deepest = Math.max(deepest, depth);
  }
  return deepest;
}

const indentedList = (depth: number) => Array.from({ length: depth }, (_, level) => `${"  ".repeat(level)}- level ${level + 1}`).join("\n");

describe("nesting", () => {
  it.each([
    ["a list", "- ".repeat(1000) + "deep end"],
    ["an ordered list", "1. ".repeat(1000) + "deep end"],
    ["a block quote", "> ".repeat(1000) + "deep end"],
    ["lists and quotes in turn", "- > ".repeat(500) + "deep end"],
    ["a list written by indentation", indentedList(40) + "\n" + "  ".repeat(40) + "deep end"],
  ])("stops at the bound in %s, in chat and document markdown, keeping the deeper text", (_, content) => {
    for (const props of [{}, { streaming: true }, { variant: "document" as const }]) {
      const { container, unmount } = render(<MarkdownContent content={content} {...props} />);
      expect(deepestNesting(container)).toBe(maxNestingDepth);
      expect(container).toHaveTextContent("deep end");
      unmount();
    }
  });

  it.each([
    ["line feeds", "\n"],
    ["carriage returns", "\r"],
    ["both", "\r\n"],
  ])("leaves shallower nesting and fenced code as written, and shows the markers past the bound as text, with %s", (_, end) => {
    const quote = "> ".repeat(maxNestingDepth + 8) + "x";
    const { container } = render(<MarkdownContent content={["```text", quote, "```", quote, quote].join(end)} />);
    expect(container.querySelector("code")?.textContent).toBe(quote);
    expect(deepestNesting(container)).toBe(maxNestingDepth);
    expect(container.querySelector("p")?.textContent).toBe(`${"> ".repeat(8)}x${end}${"> ".repeat(8)}x`);
  });

  it("flattens a tree 1,000 deep into the blocks it held, in order", () => {
    const paragraph = (text: string): BlockContent => ({ type: "paragraph", children: [{ type: "text", value: text }] });
    let node: BlockContent = paragraph("innermost");
    for (let level = 1000; level > 0; level--) {
      node =
        level % 2
          ? { type: "blockquote", children: [paragraph(`quote ${level}`), node] }
          : { type: "list", children: [{ type: "listItem", children: [paragraph(`item ${level}`), node] }] };
    }
    const tree: Root = { type: "root", children: [node] };
    flattenDeepNesting(tree);

    let depth = 0;
    const texts: string[] = [];
    const walk = (at: RootContent | Root, nesting: number) => {
      if (at.type === "list" || at.type === "blockquote") depth = Math.max(depth, nesting + 1);
      if (at.type === "text") texts.push(at.value);
      if ("children" in at) for (const child of at.children) walk(child, nesting + (at.type === "list" || at.type === "blockquote" ? 1 : 0));
    };
    walk(tree, 0);
    expect(depth).toBe(maxNestingDepth);
    expect(texts).toEqual([...Array.from({ length: 1000 }, (_, index) => (index % 2 ? `item ${index + 1}` : `quote ${index + 1}`)), "innermost"]);
  });
});

/** The most emphases any element of the rendering sits in. */
function deepestEmphasis(container: HTMLElement): number {
  let deepest = 0;
  for (const element of container.querySelectorAll("strong, em, del")) {
    let depth = 0;
    for (let at: Element | null = element; at && at !== container; at = at.parentElement) {
      if (at.matches("strong, em, del")) depth++;
    }
    deepest = Math.max(deepest, depth);
  }
  return deepest;
}

describe("emphasis", () => {
  const alternating = (depth: number) =>
    Array.from({ length: depth }, (_, level) => (level % 2 ? "_a " : "*a ")).join("") + "deep end" + Array.from({ length: depth }, (_, level) => (level % 2 ? " a*" : " a_")).join("");
  it.each([
    // As deep as the bound of a paragraph's markers lets them be formatted (deeper, the text is shown plain).
    ["strong and emphasis 150 deep", `${"***".repeat(150)}deep end${"***".repeat(150)}`],
    ["emphasis alternating 200 deep", alternating(200)],
    ["strikethrough 200 deep", `${"~~a ".repeat(200)}deep end${" a~~".repeat(200)}`],
  ])("stops at the bound in %s, in chat and document markdown, keeping the deeper text", (_, content) => {
    for (const props of [{}, { streaming: true }, { variant: "document" as const }]) {
      const { container, unmount } = render(<MarkdownContent content={content} {...props} />);
      expect(deepestEmphasis(container)).toBe(maxEmphasisDepth);
      expect(container).toHaveTextContent("deep end");
      unmount();
    }
  });

  it("leaves emphasis within the bound as written", () => {
    const { container } = render(<MarkdownContent content={"***bold and italic*** and ~~**struck**~~"} />);
    expect(container.querySelector("em strong, strong em")).toHaveTextContent("bold and italic");
    expect(container.querySelector("del strong")).toHaveTextContent("struck");
  });
});
