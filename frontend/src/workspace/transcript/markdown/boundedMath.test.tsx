import { render } from "@testing-library/react";
import { formulaDepth, mathLimits } from "./boundedMath";
import { MarkdownContent } from "./MarkdownContent";
import { parseAsOneDocument } from "./markdownPipeline";
import "./testing/parsedInPlace";

const renderAnswer = (content: string) => render(<MarkdownContent content={content} />).container;

describe("math", () => {
  it.each([
    ["300 nested underbraces", `$$\n${"\\underbrace{".repeat(300)}x${"}_{a}".repeat(300)}\n$$`, "pre code.language-tex"],
    ["a formula longer than the bound", `$$\n${"x+".repeat(mathLimits.length)}y\n$$`, "pre code.language-tex"],
    ["an inline formula nested too deep", `Deep: $${"{".repeat(40)}x${"}".repeat(40)}$ here`, "p > span > code, p code"],
  ])("shows %s as its TeX source instead of typesetting it", (_, content, source) => {
    const container = renderAnswer(content);
    expect(container.querySelector(".katex")).toBeNull();
    const shown = container.querySelector(source);
    expect(shown).not.toBeNull();
    expect(shown!.textContent).toContain("x");
  });

  it("typesets no more formulas in one block than the bound and shows the rest as their source, in order", () => {
    // The chain's own bound, beneath the bound of formulas a block may hold to be formatted at all.
    const parsed = parseAsOneDocument(Array.from({ length: mathLimits.formulas + 3 }, (_, index) => `$${index}$`).join(" "), "chat");
    const json = parsed.kind === "tree" ? parsed.segments.map((segment) => segment.json).join("") : "";
    expect(json.split('"className":["katex"]').length - 1).toBe(mathLimits.formulas);
    const sources = [...json.matchAll(/"tagName":"code","properties":\{\},"children":\[\{"type":"text","value":"(\d+)"\}\]/g)].map((match) => match[1]);
    expect(sources).toEqual(["1000", "1001", "1002"]);
  });

  it("shows a formula whose macros make it too large as its source", () => {
    // A short source that the typesetter would make into some 12,000 nodes, past the bound of 8,000.
    const source = `\\def\\a{xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx}\\def\\b{\\a\\a\\a\\a\\a\\a\\a\\a\\a\\a}${"\\b".repeat(12)}`;
    const container = renderAnswer(`$$\n${source}\n$$`);
    expect(container.querySelector(".katex")).toBeNull();
    expect(container.querySelector("pre code.language-tex")?.textContent).toBe(source);
  });

  it.each([
    ["a rule a thousand em wide", "$$\n\\rule{1000em}{1000em}\n$$", (container: HTMLElement) => expect(container.querySelector(".rule")!.getAttribute("style")).toMatch(/20em/)],
    ["macros that expand without end", "$$\n\\def\\a{\\a\\a}\\a\n$$", (container: HTMLElement) => expect(container.querySelector(".katex-error")).not.toBeNull()],
  ])("keeps %s within the typesetter's own bounds", (_, content, check) => {
    check(renderAnswer(content));
  });

  it("leaves ordinary formulas typeset", () => {
    const container = renderAnswer("Inline $x^2$ and\n\n$$\n\\frac{a}{\\sqrt{b + \\left( c \\right)}}\n$$");
    expect(container.querySelectorAll(".katex")).toHaveLength(2);
  });

  it.each([
    ["plain braces", "{{x}}", 2],
    ["escaped braces", "\\{\\{x\\}\\}", 0],
    ["\\left and \\begin", "\\left( \\begin{matrix} {a} \\end{matrix} \\right)", 3],
    ["unbalanced closing", "}}}{x}", 1],
  ])("measures the depth of %s", (_, source, depth) => {
    expect(formulaDepth(source)).toBe(depth);
  });
});
