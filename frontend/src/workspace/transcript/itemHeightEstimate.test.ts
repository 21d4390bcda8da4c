import { estimateMarkdownHeight, estimateMessageHeight } from "./itemHeightEstimate";

const prose = "The series converges for small x and the partial sums stay bounded by the integral. ".repeat(6);
const code = (lines: number) => ["```ts", ...Array.from({ length: lines }, (_, line) => `const step${line} = ${line};`), "```"].join("\n");
const table = (rows: number) => ["| k | a |", "|---|---|", ...Array.from({ length: rows }, (_, row) => `| ${row} | ${row * 2} |`)].join("\n");

describe("guessed heights of messages", () => {
  it.each([
    ["a narrower column wraps prose to more lines", () => estimateMarkdownHeight(prose, 300), () => estimateMarkdownHeight(prose, 800)],
    ["each line of code adds to its block", () => estimateMarkdownHeight(code(12), 800), () => estimateMarkdownHeight(code(2), 800)],
    ["each row adds to a table", () => estimateMarkdownHeight(table(8), 800), () => estimateMarkdownHeight(table(2), 800)],
    ["a display formula adds to the prose around it", () => estimateMarkdownHeight(`${prose}\n\n$$\n\\int_0^1 x\\,dx\n$$`, 800), () => estimateMarkdownHeight(prose, 800)],
    ["wide characters wrap sooner than latin ones", () => estimateMarkdownHeight("数".repeat(300), 800), () => estimateMarkdownHeight("n".repeat(300), 800)],
    ["a user's lines each take one", () => estimateMessageHeight("user", "a\nb\nc\nd", 800), () => estimateMessageHeight("user", "a", 800)],
    ["a heading adds its line", () => estimateMarkdownHeight(`# Title\n\n${prose}`, 800), () => estimateMarkdownHeight(prose, 800)],
  ])("%s", (_, taller, shorter) => {
    expect(taller()).toBeGreaterThan(shorter());
  });

  it("guesses code by its lines, whatever the width, and leaves nothing of a fence open", () => {
    expect(estimateMarkdownHeight(code(10), 400)).toBe(estimateMarkdownHeight(code(10), 800));
    // An unclosed fence (a text cut short) still counts its lines, as a closed one does.
    expect(estimateMarkdownHeight(code(10).slice(0, -4), 800)).toBeGreaterThanOrEqual(estimateMarkdownHeight(code(10), 800));
  });
});
