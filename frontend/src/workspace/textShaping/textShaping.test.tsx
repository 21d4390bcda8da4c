import { render, screen } from "@testing-library/react";
import { MarkdownContent } from "../transcript/markdown/MarkdownContent";
import { PlainReferenceText } from "../transcript/references/ReferenceText";
import { shapedText } from "./shapedText";
import { breakEvery, breakPieces, capCombiningMarks, longestJoined, longestRun, longestShownTitle, marksPerLetter, shownTitle } from "./textShaping";

const acute = "\u0301";
const marksOf = (text: string) => text.match(/\p{M}/gu)?.length ?? 0;

describe("capCombiningMarks", () => {
  it.each([
    ["a letter under 100,000 marks", `a${acute.repeat(100_000)} b`, `a${acute.repeat(marksPerLetter)} b`],
    ["each letter on its own", `a${acute.repeat(40)}b${"\u0323".repeat(3)}`, `a${acute.repeat(marksPerLetter)}b${"\u0323".repeat(3)}`],
    ["a Vietnamese letter, as it is", "Vie\u0323\u0302t", "Vie\u0323\u0302t"],
    // Shin with dagesh, shin dot, qamats, meteg and a cantillation mark.
    ["a fully pointed Hebrew letter, as it is", "\u05E9\u05BC\u05C1\u05B8\u05BD\u0596\u05DC", "\u05E9\u05BC\u05C1\u05B8\u05BD\u0596\u05DC"],
    // Ka with subjoined ssa, wa and ya, long a, u and anusvara.
    ["a Tibetan stack, as it is", "\u0F40\u0FB5\u0FAD\u0FB1\u0F71\u0F74\u0F7E\u0F0B", "\u0F40\u0FB5\u0FAD\u0FB1\u0F71\u0F74\u0F7E\u0F0B"],
    ["text without marks, as it is", "plain text", "plain text"],
  ])("keeps %s", (_, text, shown) => {
    expect(capCombiningMarks(text)).toBe(shown);
  });
});

describe("breakPieces", () => {
  it.each([
    ["a run of one letter", "A".repeat(1000)],
    ["words between long runs", `short ${"x".repeat(300)} words ${"y".repeat(70)} end`],
    ["emoji, two units each", "\u{1F600}".repeat(200)],
    ["letters with marks", `e${acute}`.repeat(200)],
    ["a family of joined emoji", "\u{1F469}\u200D\u{1F469}\u200D\u{1F467}".repeat(40)],
  ])("cuts %s only inside long runs, never inside a character, and loses nothing", (_, text) => {
    const pieces = breakPieces(text);
    expect(pieces.join("")).toBe(text);
    expect(pieces.length).toBeGreaterThan(1);
    pieces.slice(1).forEach((piece, index) => {
      expect(piece).not.toMatch(/^[\udc00-\udfff\p{M}\u200d]/u);
      expect(pieces[index]).not.toMatch(/[\ud800-\udbff\u200d]$/);
    });
    // No stretch without a break is much longer than the distance between breaks.
    for (const run of pieces.flatMap((piece) => piece.split(/\s/))) expect(run.length).toBeLessThan(breakEvery * 2);
  });

  it("cuts a run of letters joined by U+200D at least every few dozen characters, never inside a character", () => {
    const text = "A\u200DV\u200D\u{1F469}\u200D".repeat(200);
    const pieces = breakPieces(text);
    expect(pieces.join("")).toBe(text);
    expect(Math.max(...pieces.map((piece) => piece.length))).toBeLessThanOrEqual(breakEvery + longestJoined + 1);
    pieces.slice(1).forEach((piece) => expect(piece).not.toMatch(/^[\udc00-\udfff]/));
  });

  it.each([
    ["prose", "A sentence of ordinary words, none of them long."],
    ["a run as long as allowed", "x".repeat(longestRun)],
  ])("leaves %s whole", (_, text) => {
    expect(breakPieces(text)).toEqual([text]);
  });
});

describe("shapedText", () => {
  it("gives a long run break opportunities and keeps its text", () => {
    const text = "A".repeat(200_000);
    const { container } = render(<p>{shapedText(text)}</p>);
    expect(container.textContent).toBe(text);
    expect(container.querySelectorAll("wbr").length).toBeGreaterThanOrEqual(text.length / breakEvery - 1);
  });

  it("keeps a long address one reference, with break opportunities inside it", () => {
    const address = `https://example.com/${"segment".repeat(30)}`;
    render(<PlainReferenceText content={`see ${address} now`} onOpenReference={() => {}} referenceLabel={(value) => `Open ${value}`} />);
    const button = screen.getByRole("button");
    expect(button).toHaveTextContent(address);
    expect(button).toHaveAccessibleDescription(`Open ${address}`);
    expect(button.querySelectorAll("wbr").length).toBeGreaterThan(0);
  });

  it.each([
    ["chat", {}],
    ["document", { variant: "document" as const }],
  ])("shapes the words of %s markdown: long runs, inline code and links", (_, props) => {
    const run = "A".repeat(500);
    const { container } = render(<MarkdownContent content={`${run} \`${run}\` [${run}](https://example.com/) *${run}*`} {...props} />);
    for (const element of container.querySelectorAll("p, code, em")) expect(element.querySelectorAll("wbr").length).toBeGreaterThan(0);
    expect(marksOf(container.textContent ?? "")).toBe(0);
  });

  it("caps the marks of a letter in an answer and in a user's text", () => {
    const text = `a${acute.repeat(50_000)} b`;
    const answer = render(<MarkdownContent content={text} />);
    expect(marksOf(answer.container.textContent ?? "")).toBe(marksPerLetter);
    const user = render(<PlainReferenceText content={text} referenceLabel={(value) => value} />);
    expect(marksOf(user.container.textContent ?? "")).toBe(marksPerLetter);
  });
});

describe("shownTitle", () => {
  it.each([
    ["a title longer than any row", "word ".repeat(400), `${"word ".repeat(400).slice(0, longestShownTitle)}…`],
    ["a title of stacked marks", `a${acute.repeat(500)}`, `a${acute.repeat(marksPerLetter)}`],
    ["an ordinary title", "Release notes", "Release notes"],
  ])("shows %s in one line's worth", (_, title, shown) => {
    expect(shownTitle(title)).toBe(shown);
  });
});
