import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { unified } from "unified";
import { parseInWindows, windowCharacters } from "./documentWindows";

const processor = unified().use(remarkParse).use(remarkGfm).freeze();
const lines = (count: number, line: (index: number) => string) => Array.from({ length: count }, (_, index) => line(index + 1)).join("");

/** The text parsed a window at a time, how many characters the parser was handed in all and the most at once. */
function parsedInWindows(text: string) {
  let handed = 0;
  let largest = 0;
  const windows = parseInWindows(text, [{ start: 0, end: text.length }], (window) => {
    handed += window.length;
    largest = Math.max(largest, window.length);
    return processor.parse(window);
  });
  while (!windows.step());
  return { tree: windows.tree(), handed, largest };
}

describe("a text parsed a window at a time", () => {
  it.each([
    ["one footnote cited 300 times", `${lines(300, (sentence) => `Sentence ${sentence} cites the note[^note].\n\n`)}[^note]: The note,${" with words".repeat(40)}.\n`, 300],
    ["a definition of 40 KB cited 20 times", `${lines(20, (paragraph) => `Paragraph ${paragraph}${" with words".repeat(180)} and the note[^big].\n\n`)}[^big]: The note,${" with words".repeat(3_700)}.\n`, 20],
    ["300 links to one definition", `${lines(300, (sentence) => `Sentence ${sentence} links [home].\n\n`)}[home]: https://example.com/\n`, 0],
  ])("hands the parser some characters for each of the text's, not each definition once per citation: %s", (_, text, citations) => {
    const { tree, handed } = parsedInWindows(text);
    // A window widens by doubling where one block is wider than it: at most four times the text.
    expect(handed).toBeLessThan(4 * text.length);
    expect(JSON.stringify(tree).match(/"type":"footnoteReference"/g) ?? []).toHaveLength(citations);
  });

  // The parser's time grows faster than the text within one parse: 150,000 one-line paragraphs in one window
  // took a page minutes to show.
  it.each([
    ["one-line paragraphs", "A paragraph of one line.\n\n".repeat(1_000)],
    ["one-line paragraphs, CR LF", "A paragraph of one line.\r\n\r\n".repeat(1_000)],
    ["a loose list", lines(1_000, (item) => `- item ${item} of a loose list\n\n`)],
    ["a loose ordered list", lines(1_000, (item) => `${item}. item of a loose list\n\n`)],
    ["items of two paragraphs", "- an item's first paragraph\n\n  and its second\n\n".repeat(600)],
    ["a flat list", lines(1_000, (item) => `- item ${item} of a flat list\n`)],
    ["headings", "# A heading of its own\n".repeat(1_200)],
    ["a table", `| n | value |\n|---|---|\n${lines(1_500, (row) => `| ${row} | a value |\n`)}`],
  ])("parses %s a window at a time, never the whole", (_, text) => {
    const { handed, largest } = parsedInWindows(text);
    expect(largest).toBeLessThan(2 * windowCharacters);
    expect(handed).toBeLessThan(2 * text.length);
  });

  it("keeps no stand-in definition in the tree, and a line that only looks like a definition once", () => {
    const text = "[Step 1]: Install the dependencies\n[Step 2]: Run the build\n\n## Then\n\nRepeat [Step 1] and [Step 2] on each machine.\n\n- [ ] check [step 1]\n";
    const { tree } = parsedInWindows(text);
    const json = JSON.stringify(tree);
    expect(json.match(/Install the dependencies/g)).toHaveLength(1);
    expect(json).not.toContain('"type":"definition"');
    expect(json).not.toContain('"type":"linkReference"');
  });
});
