import { BlockScanner, LineStarts, scanWidths } from "./blockStructure";
import { WindowAssembly } from "./documentWindows";
import { BoundsReader, boundsGiveUp, markdownLimits } from "./markdownBounds";
import { parseMarkdown } from "./markdownPipeline";
import { markdownSyntax } from "./markdownSyntax";

const lines = (count: number, line: (index: number) => string) => Array.from({ length: count }, (_, index) => line(index + 1)).join("");

/** The text parsed as the page parses it: its segments' trees, how many characters the parser was handed in
 * all and the most at once. */
function parsedInWindows(text: string) {
  let handed = 0;
  let largest = 0;
  const parsed = parseMarkdown(text, "chat", {
    handed(window) {
      handed += window.length;
      largest = Math.max(largest, window.length);
    },
  });
  const json = parsed.kind === "tree" ? parsed.segments.map((segment) => segment.json).join("") : "";
  return { json, handed, largest };
}

/** How many regions `scanner` gives of the finished `text`, read to its end. */
function regionsRead(scanner: BlockScanner, text: string): number {
  scanner.extend(text, true);
  let regions = 0;
  for (;;) {
    const { region, waiting } = scanner.step();
    if (region) regions++;
    if (waiting || (region && region.end >= text.length)) return regions;
  }
}

describe("a text parsed a window at a time", () => {
  // The parser's time grows faster than the text within one parse: 150,000 one-line paragraphs in one window
  // took a page minutes to show, and blocks that touched one another were never cut at all.
  it.each([
    ["one-line paragraphs", "A paragraph of one line.\n\n".repeat(1_000)],
    ["one-line paragraphs, CR LF", "A paragraph of one line.\r\n\r\n".repeat(1_000)],
    ["one-line paragraphs, CR", "A paragraph of one line.\r\r".repeat(1_000)],
    ["a loose list", lines(1_000, (item) => `- item ${item} of a loose list\n\n`)],
    ["a loose ordered list", lines(1_000, (item) => `${item}. item of a loose list\n\n`)],
    ["items of two paragraphs", "- an item's first paragraph\n\n  and its second\n\n".repeat(600)],
    ["a flat list", lines(1_000, (item) => `- item ${item} of a flat list\n`)],
    ["headings", "# A heading of its own\n".repeat(1_200)],
    ["a table", `| n | value |\n|---|---|\n${lines(1_500, (row) => `| ${row} | a value |\n`)}`],
    ["a table right under a paragraph line", `Intro\n| n | value |\n|---|---|\n${lines(1_500, (row) => `| ${row} | a value |\n`)}`],
    ["fenced code and one-line quotes that touch", lines(600, (block) => (block % 2 ? "```\ncode\n```\n" : `> quote ${block}\n`))],
    ["paragraphs whose first lines are indented by a blank", lines(1_000, (paragraph) => ` paragraph ${paragraph}\nof two lines\n\n`)],
    ["a quote of paragraphs eight deep", lines(1_000, (paragraph) => `${"> ".repeat(8)}paragraph ${paragraph} of a reply\n${"> ".repeat(8)}\n`)],
    ["a quoted list", lines(1_000, (item) => `> - quoted item ${item}\n`)],
  ])("parses %s a window at a time, never the whole", (_, text) => {
    const { handed, largest } = parsedInWindows(text);
    expect(largest).toBeLessThan(2 * scanWidths.width);
    expect(handed).toBeLessThan(1.5 * text.length);
  });

  // A stretch ends after so many lines: a pass that reads on by characters alone read a text of short lines
  // many stretches ahead at each one, and 150,000 one-line paragraphs took a page minutes again.
  it.each([
    ["one-letter paragraphs", "p\n\n".repeat(4_000)],
    ["a loose list of short items", lines(3_000, (item) => `- ${item}\n\n`)],
    ["short headings", "# h\n".repeat(4_000)],
  ])("reads each line of %s a few times at most to find its blocks", (_, text) => {
    const scanner = new BlockScanner(markdownSyntax("chat"));
    const regions = regionsRead(scanner, text);
    expect(regions).toBeGreaterThan(4);
    expect(scanner.passed).toBeLessThan(3 * text.length);
  });

  // A pass that found no cut inside a long block read the block again from its start, twice as far each
  // time: a paragraph as long as the lines bound was read some two and a half times before it was given.
  const around = "A paragraph of one line.\n\n".repeat(20);
  it.each([
    ["a paragraph as long as the lines bound", lines(markdownLimits.lines, (line) => `line ${line} of a long paragraph\n`)],
    ["a paragraph past the lines bound", lines(1.5 * markdownLimits.lines, (line) => `line ${line} of a long paragraph\n`)],
    ["a quote past the lines bound", lines(1.5 * markdownLimits.lines, (line) => `> line ${line} of a long quote\n`)],
    ["a list item past the lines bound", `- a long item\n${lines(1.5 * markdownLimits.lines, (line) => `  line ${line} of it\n`)}`],
  ])("reads %s about once to find where it ends", (_, block) => {
    const text = `${around}${block}\n${around}`;
    const scanner = new BlockScanner(markdownSyntax("chat"), undefined, boundsGiveUp(() => text, true));
    const regions = regionsRead(scanner, text);
    expect(regions).toBeGreaterThan(2);
    expect(scanner.passed).toBeLessThan(1.5 * text.length);
  });

  // A finished text is read as far as its lines are whole, then to its end apart from there: the scanner for
  // the end read its last block again from the last cut.
  it("reads the last block of a finished text once, read as far as its lines are whole and then to its end", () => {
    const text = `${around}${lines(markdownLimits.lines, (line) => `line ${line} of a long paragraph\n`)}`;
    const giveUp = boundsGiveUp(() => text, true);
    const whole = new BlockScanner(markdownSyntax("chat"), undefined, giveUp);
    whole.extend(text, false);
    while (!whole.step().waiting);
    const rest = whole.apart(giveUp);
    expect(regionsRead(rest, text)).toBe(1);
    expect(whole.passed + rest.passed).toBeLessThan(1.5 * text.length);
  });

  // 150,000 one-line paragraphs: a spread of the kept blocks into one call overflowed the stack, and the
  // text was parsed again block by block, each as a document of its own.
  const blocks = 200_000;
  it.each([
    ["the tree joined so far", () => {
      const assembly = new WindowAssembly();
      for (let index = 0; index < blocks; index++) assembly.children.push({ type: "thematicBreak" });
      return assembly.copy().children.length;
    }],
    ["the blocks counted so far", () => {
      const reader = new BoundsReader("", new LineStarts(), true);
      for (let index = 0; index < blocks; index++) reader.units.push({ start: index, end: index + 1, passed: null });
      return reader.clone().units.length;
    }],
  ])("goes on apart from %s of a text of 200,000 blocks", (_, copied) => {
    expect(copied()).toBe(blocks);
  });

  it("shows a line that only looks like a definition once, and makes no reference of a label it does not define", () => {
    const text = "[Step 1]: Install the dependencies\n[Step 2]: Run the build\n\n## Then\n\nRepeat [Step 1] and [Step 2] on each machine.\n\n- [ ] check [step 1]\n";
    const { json } = parsedInWindows(text);
    expect(json.match(/Install the dependencies/g)).toHaveLength(1);
    expect(json).not.toContain('"tagName":"a"');
  });
});
