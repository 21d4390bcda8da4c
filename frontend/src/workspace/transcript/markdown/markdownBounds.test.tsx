import { render } from "@testing-library/react";
import { markdownLimits, passedBound, type MarkdownBound } from "./markdownBounds";
import { MarkdownContent } from "./MarkdownContent";
import { parseMarkdown } from "./markdownPipeline";

const times = (count: number, piece: (index: number) => string) => Array.from({ length: count }, (_, index) => piece(index)).join("");

/** For each bound, a text holding `count` of what it counts: over the bound at its limit plus one. */
const shapes: [MarkdownBound, (count: number) => string][] = [
  ["length", (count) => "a".repeat(count)],
  // A loose list: one block, which a blank line between items does not end.
  ["lines", (count) => times(count, (item) => `- item ${item}\n\n`)],
  ["delimiters", (count) => `Words ${"*a".repeat(count)} end`],
  ["table", (count) => `|${" h |".repeat(count)}\n|${"---|".repeat(count)}\n|${" x |".repeat(count)}\n`],
  ["math", (count) => times(count, (formula) => `$x_${formula}$ `)],
];

describe("the bounds of what is formatted", () => {
  it.each(shapes)("lets %s up to its limit through, and names it just past it", (bound, shape) => {
    const limit = markdownLimits[bound];
    expect(passedBound(shape(limit))).toBeNull();
    expect(passedBound(shape(limit + 1))).toEqual({ bound, limit });
  });

  it.each([
    ["markers inside formulas", times(600, () => "$a_*b*_c$ "), null],
    ["markers after a formula never closed", `$ x ${"*a".repeat(1001)}`, "delimiters"],
    ["a long run of one marker", `${"*".repeat(1001)}a`, "delimiters"],
    ["escapes, each ending a run of text", "\\*a".repeat(1001), "delimiters"],
    ["entities and tags", "&amp; <b>".repeat(501), "delimiters"],
    ["code spans, a mark a run of backticks", "``a`` ".repeat(501), "delimiters"],
    ["marks between dollar signs in chat, a formula's", `$x ${"*a".repeat(1001)}$`, null],
    ["marks between dollar signs in documents, which have no formulas", `$x ${"*a".repeat(1001)}$`, "delimiters", false],
    ["lines of one paragraph", times(2001, () => "line\n"), "lines"],
    ["lines of paragraphs apart", times(2, () => `${"line\n".repeat(1500)}\n`), null],
    ["lines of dollar signs in documents, which are a paragraph", `$$\n${"line\n".repeat(2001)}`, "lines", false],
    ["markers of paragraphs apart", times(2, () => `${"*a".repeat(600)}\n\n`), null],
    ["markers of the lines of one paragraph", times(2, () => `${"*a".repeat(600)}\n`), "delimiters"],
    ["markers of the lines of one quote", times(2, () => `> ${"*a".repeat(600)}\n`), "delimiters"],
    ["markers of list items", times(2, () => `- ${"*a".repeat(600)}\n`), null],
    ["markers of a heading and the paragraph after it", `# ${"*a".repeat(600)}\n${"*a".repeat(600)}`, null],
    ["markers of a table's rows", `| a |\n|---|\n${times(2, () => `| ${"*a".repeat(600)} |\n`)}`, null],
    ["markers in fenced code", `\`\`\`\n${"*a".repeat(1001)}\n\`\`\`\n`, null],
    ["marks of an HTML block, which is not parsed as text", `<div>\n${"<a href=x>[y]</a> ".repeat(400)}\n</div>\n`, null],
    ["marks of a comment holding blank lines", `<!--\n\n${"*a".repeat(1001)}\n-->\n`, null],
    ["marks after an HTML block that a blank line ended", `<div>\n\n${"*a".repeat(1001)}`, "delimiters"],
    ["marks after a lone tag within a paragraph, which begins no HTML block", `text\n<span>\n${"*a".repeat(1001)}`, "delimiters"],
    ["marks after HTML in a quote, which a line without its marker leaves", `> <div>\n${"*a".repeat(1001)}\n`, "delimiters"],
    ["a tight list of many items, parsed in groups", times(3000, (item) => `- item ${item}\n`), null],
    ["a task list of many items", times(2001, (item) => `- [ ] task ${item}\n`), "lines"],
    ["a quote of many lines", times(2001, () => "> line\n"), "lines"],
    ["many headings", times(3000, () => "# heading\n"), null],
    ["a table of many rows", `| a |\n|---|\n${times(3000, () => "row\n")}`, null],
    ["display formulas", times(5001, () => "$$\nx\n$$\n\n"), "math"],
    ["a wide table in a quote", `> |${" h |".repeat(129)}\n> |${"---|".repeat(129)}\n`, "table"],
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

  // Past the length bound too, the same view shows the text: two megabytes of it would only make the test slow.
  // Within its bound the text is checked in the tree it is shown from: laying out thousands of formulas or
  // list items in the test's document would only make the test slow.
  /** What each shape is formatted as when it is within its bound. */
  const formattedAs: Partial<Record<MarkdownBound, string>> = { lines: '"tagName":"li"', delimiters: '"tagName":"em"', table: '"tagName":"th"', math: '"katex"' };
  it.each(shapes.filter(([bound]) => bound !== "length"))("formats a text of %s at its limit, and shows it past the limit as it is with the note naming that bound", (bound, shape) => {
    const within = parseMarkdown(shape(markdownLimits[bound]), "chat");
    expect(within.kind).toBe("tree");
    expect(within.kind === "tree" && within.segments.some((segment) => segment.json.includes(formattedAs[bound]!))).toBe(true);

    const text = shape(markdownLimits[bound] + 1);
    expect(parseMarkdown(text, "chat")).toEqual({ kind: "plain", bound });
    const { container } = render(<MarkdownContent content={text} plainNote={(passed, limit) => `Past ${passed} of ${limit}`} />);
    expect(container.querySelector(".markdown-plain-note")).toHaveTextContent(`Past ${bound} of ${markdownLimits[bound]}`);
    expect(container.querySelector(".markdown-plain")!.textContent!.replace(/\s+/g, " ")).toContain(text.slice(0, 40).replace(/\s+/g, " ").trim());
  });

  it.each([
    ["nested brackets", `${"[".repeat(500_000)}${"](x)".repeat(300_000)}`],
    ["an unclosed formula before markers", `$${" *a".repeat(600_000)}`],
    ["lines of quote and list markers", "> - > - ".repeat(10) + "x\n".repeat(700_000)],
    ["pipes without a table", "| a | b\n".repeat(250_000)],
  ])("are found in one pass over the largest text, with %s", (_, text) => {
    expect(text.length).toBeGreaterThan(markdownLimits.length * 0.6);
    // A pattern that looked back or ahead over the text for each line would not end in any sensible time.
    expect(() => passedBound(text)).not.toThrow();
  });
});
