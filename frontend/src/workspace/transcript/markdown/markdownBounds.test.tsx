import { render } from "@testing-library/react";
import { markdownLimits, passedBound, type MarkdownBound } from "./markdownBounds";
import { MarkdownContent } from "./MarkdownContent";
import { parseMarkdown } from "./markdownPipeline";
import type { ParsedMarkdown } from "./parsedMarkdown";
import "./testing/parsedInPlace";

const times = (count: number, piece: (index: number) => string) => Array.from({ length: count }, (_, index) => piece(index)).join("");
const marks = markdownLimits.delimiters;
const lines = markdownLimits.lines;

/** For each bound, a text holding `count` of what it counts: over the bound at its limit plus one. */
const shapes: [MarkdownBound, (count: number) => string][] = [
  ["length", (count) => "a".repeat(count)],
  ["lines", (count) => times(count, (line) => `> line ${line}\n`)],
  ["delimiters", (count) => `Words ${"*a".repeat(count)} end`],
  ["table", (count) => `|${" h |".repeat(count)}\n|${"---|".repeat(count)}\n|${" x |".repeat(count)}\n`],
  ["math", (count) => times(count, (formula) => `$x_${formula}$ `)],
];

/** The elements of a parsed text, as JSON, and the bounds of the blocks of it shown as they are. */
function shown(parsed: ParsedMarkdown) {
  if (parsed.kind !== "tree") return { json: "", plain: [parsed.bound] };
  return { json: parsed.segments.map((segment) => segment.json).join(""), plain: parsed.segments.filter((segment) => segment.plain).map((segment) => segment.plain!.bound) };
}

describe("the bounds of what is formatted", () => {
  it.each(shapes)("lets %s up to its limit through, and names it just past it", (bound, shape) => {
    const limit = markdownLimits[bound];
    expect(passedBound(shape(limit))).toBeNull();
    expect(passedBound(shape(limit + 1))).toEqual({ bound, limit });
  });

  it.each([
    ["markers inside formulas", times(markdownLimits.math, () => "$a*b*c*d*e*f*g*h$ "), null],
    ["markers after a formula never closed", `$ x ${"*a".repeat(marks + 1)}`, "delimiters"],
    ["a long run of one marker", `${"*".repeat(marks + 1)}a`, "delimiters"],
    ["escapes, each ending a run of text", "\\*a".repeat(marks + 1), "delimiters"],
    ["entities and tags", "&amp; <b>".repeat(marks / 2 + 1), "delimiters"],
    ["links, their destinations read apart", "[a](b) ".repeat(marks / 3 + 1), "delimiters"],
    ["closing brackets with nothing to close, two marks each", "a] ".repeat(marks / 2 + 1), "delimiters"],
    ["closing brackets up to the bound", "a] ".repeat(marks / 2), null],
    ["code spans, one mark each", "``a`` ".repeat(marks + 1), "delimiters"],
    ["the marks inside code spans, which are code", times(marks, () => "`*a_b[c]&d` "), null],
    ["a run of backticks that opens no span, and the marks after it", `\`\`x ${"*a".repeat(marks)}`, "delimiters"],
    ["backslashes in code, which escape nothing there", times(marks / 2, () => "`C:\\` *a "), null],
    ["names joined by underscores, once a word", times(marks, (name) => `MY_VAR_${name}, `), null],
    ["names joined by underscores past the bound", times(marks + 1, (name) => `MY_VAR_${name}_X `), "delimiters"],
    ["underscores that open and close", `Words ${" _a_".repeat(marks / 2 + 1)}`, "delimiters"],
    ["asterisks between blanks, which match nothing", "a * b ".repeat(marks * 2), null],
    ["marks between dollar signs in chat, a formula's", `$x ${"*a".repeat(marks + 1)}$`, null],
    ["marks between dollar signs in documents, which have no formulas", `$x ${"*a".repeat(marks + 1)}$`, "delimiters", false],
    ["lines of one paragraph", times(lines + 1, () => "line\n"), "lines"],
    ["lines of paragraphs apart", times(2, () => `${"line\n".repeat(lines - 1)}\n`), null],
    ["lines of dollar signs in documents, which are a paragraph", `$$\n${"line\n".repeat(lines + 1)}`, "lines", false],
    ["markers of paragraphs apart", times(2, () => `${"*a".repeat(marks - 1)}\n\n`), null],
    ["markers of the lines of one paragraph", times(2, () => `${"*a".repeat(marks / 2 + 1)}\n`), "delimiters"],
    ["markers of the lines of one quote", times(2, () => `> ${"*a".repeat(marks / 2 + 1)}\n`), "delimiters"],
    ["markers of list items", times(2, () => `- ${"*a".repeat(marks - 1)}\n`), null],
    ["markers of a heading and the paragraph after it", `# ${"*a".repeat(marks - 1)}\n${"*a".repeat(marks - 1)}`, null],
    ["markers of a table's rows", `| a |\n|---|\n${times(2, () => `| ${"*a".repeat(marks - 1)} |\n`)}`, null],
    ["markers in fenced code", `\`\`\`\n${"*a".repeat(marks + 1)}\n\`\`\`\n`, null],
    ["marks of an HTML block, which is not parsed as text", `<div>\n${"<a href=x>[y]</a> ".repeat(marks)}\n</div>\n`, null],
    ["marks of a comment holding blank lines", `<!--\n\n${"*a".repeat(marks + 1)}\n-->\n`, null],
    ["marks after an HTML block that a blank line ended", `<div>\n\n${"*a".repeat(marks + 1)}`, "delimiters"],
    ["marks after a lone tag within a paragraph, which begins no HTML block", `text\n<span>\n${"*a".repeat(marks + 1)}`, "delimiters"],
    ["marks after HTML in a quote, which a line without its marker leaves", `> <div>\n${"*a".repeat(marks + 1)}\n`, "delimiters"],
    ["a tight list of many items, parsed a stretch of its items at a time", times(3000, (item) => `- item ${item}\n`), null],
    ["a loose list of many items, parsed a stretch of its items at a time", times(3000, (item) => `- item ${item}\n\n`), null],
    ["a task list of many items, parsed a stretch of its items at a time", times(3000, (item) => `- [ ] task ${item}\n`), null],
    ["a list of many items wrapped by hand, parsed a stretch of its items at a time", times(3000, (item) => `- item ${item} goes\non here\n`), null],
    ["a list in a quote, parsed a stretch of its items at a time", times(lines / 3 + 1, (item) => `> - item ${item}\n`), null],
    ["a list within one quoted item, an item counting as three lines", `> - a\n${times(lines / 3, (item) => `>   - within ${item}\n`)}`, "lines"],
    ["a group of a long list too heavy to parse at once", `- a\n${times(lines / 3 + 1, (item) => `  - within ${item}\n`)}${times(40, (item) => `- item ${item}\n`)}`, "lines"],
    ["a quote of many lines", times(lines + 1, () => "> line\n"), "lines"],
    ["many headings", times(3000, () => "# heading\n"), null],
    ["a table of many rows", `| a |\n|---|\n${times(3000, () => "row\n")}`, null],
    ["display formulas, each a block", times(markdownLimits.math + 1, () => "$$\nx\n$$\n\n"), null],
    ["formulas of paragraphs apart", times(2, () => `${"$x$ ".repeat(markdownLimits.math)}\n\n`), null],
    ["a wide table in a quote", `> |${" h |".repeat(markdownLimits.table + 1)}\n> |${"---|".repeat(markdownLimits.table + 1)}\n`, "table"],
  ])("counts %s as it is parsed", (_, text, bound, math = true) => {
    expect(passedBound(text, math)?.bound ?? null).toBe(bound);
  });

  it("counts no formulas in documents, which have none", () => {
    const formulas = times(markdownLimits.math + 1, () => "$x$ ");
    expect(passedBound(formulas, false)).toBeNull();
    expect(parseMarkdown(formulas, "document").kind).toBe("tree");
  });

  it("gives a text past the length bound as plain without looking further", () => {
    expect(parseMarkdown(`${"*a".repeat(markdownLimits.length)}`, "chat")).toEqual({ kind: "plain", bound: "length" });
  });

  it.each([
    ["a paragraph naming 600 variables", `The variables are:\n\n${Array.from({ length: 600 }, (_, name) => `MY_VAR_${name}`).join(", ")}`, '"tagName":"p"'],
    ["501 code spans in one paragraph", times(501, (span) => `\`span_${span}\` `), '"tagName":"code"'],
    ["a loose list of 2,500 items", times(2500, (item) => `- item ${item}\n\n`), '"tagName":"li"'],
    ["a task list of 2,500 items", times(2500, (item) => `- [ ] task ${item}\n`), '"type":"checkbox"'],
    ["a list of 2,500 items wrapped by hand", times(2500, (item) => `- item ${item} begins here\nand goes on here\n`), '"tagName":"li"'],
  ])("formats %s", (_, text, element) => {
    expect(passedBound(text)).toBeNull();
    const { json, plain } = shown(parseMarkdown(text, "chat"));
    expect(plain).toEqual([]);
    expect(json).toContain(element);
  });

  // Within its bound a text is checked in the tree it is shown from: laying out thousands of formulas or list
  // items in the test's document would only make the test slow.
  /** What each shape is formatted as when it is within its bound. */
  const formattedAs: Partial<Record<MarkdownBound, string>> = { lines: '"tagName":"blockquote"', delimiters: '"tagName":"em"', table: '"tagName":"th"', math: '"katex"' };
  const past = shapes.filter(([bound]) => bound !== "length");
  it.each(past)("formats a block of %s at its limit, and shows one past it as it is with the note naming that bound, the blocks around it formatted", (bound, shape) => {
    const within = shown(parseMarkdown(shape(markdownLimits[bound]), "chat"));
    expect(within.plain).toEqual([]);
    expect(within.json).toContain(formattedAs[bound]);

    const block = shape(markdownLimits[bound] + 1);
    const text = `## Before\n\n${block}\n\nAfter **it**.\n`;
    // Documents have no formulas: a block of them is formatted there.
    for (const variant of bound === "math" ? (["chat"] as const) : (["chat", "document"] as const)) {
      expect(shown(parseMarkdown(text, variant)).plain).toEqual([bound]);
      const { container, unmount } = render(<MarkdownContent variant={variant} content={text} plainNote={(passed, limit) => `Past ${passed} of ${limit}`} />);
      expect(container.querySelector("h2")).toHaveTextContent("Before");
      expect(container.querySelectorAll(".markdown-plain-note")).toHaveLength(1);
      expect(container.querySelector(".markdown-plain-note")).toHaveTextContent(`Past ${bound} of ${markdownLimits[bound]}`);
      const plain = container.querySelector(".markdown-plain")!.textContent!;
      expect(plain.replace(/\s+/g, " ")).toContain(block.slice(0, 40).replace(/\s+/g, " ").trim());
      expect(plain).not.toMatch(/Before|After/);
      expect(container.querySelector("strong")).toHaveTextContent("it");
      unmount();
    }
  });

  it("shows a block the chain fails on as it is, saying so, the blocks around it formatted", async () => {
    vi.resetModules();
    // A typesetter that fails on any formula: only the block that holds one is not formatted.
    vi.doMock("rehype-katex", () => ({
      default: () => (tree: unknown) => {
        if (JSON.stringify(tree).includes("math-inline")) throw new Error("the typesetter failed");
      },
    }));
    try {
      const { parseMarkdown: parseFailing } = await import("./markdownPipeline");
      const parsed = parseFailing("## Before\n\nA formula $x$ here.\n\nAfter **it**.\n", "chat");
      expect(shown(parsed).plain).toEqual([null]);
      expect(shown(parsed).json).toContain('"tagName":"h2"');
      expect(shown(parsed).json).toContain('"tagName":"strong"');
      expect(parsed.kind === "tree" && parsed.segments.find((segment) => segment.plain)!.plain!.text).toBe("A formula $x$ here.\n\n");
    } finally {
      vi.doUnmock("rehype-katex");
      vi.resetModules();
    }
  });

  it.each([
    ["nested brackets", `${"[".repeat(500_000)}${"](x)".repeat(300_000)}`],
    ["an unclosed formula before markers", `$${" *a".repeat(600_000)}`],
    ["an unclosed code span before markers", `\`${" *a".repeat(600_000)}`],
    ["lines of quote and list markers", "> - > - ".repeat(10) + "x\n".repeat(700_000)],
    ["pipes without a table", "| a | b\n".repeat(250_000)],
  ])("are found in one pass over the largest text, with %s", (_, text) => {
    expect(text.length).toBeGreaterThan(markdownLimits.length * 0.6);
    // A pattern that looked back or ahead over the text for each line would not end in any sensible time.
    expect(() => passedBound(text)).not.toThrow();
  });
});
