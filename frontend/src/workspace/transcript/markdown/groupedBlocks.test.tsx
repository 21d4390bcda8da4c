import { render } from "@testing-library/react";
import { createGroupedBlockReader, groupedBlock, groupSize, type GroupedBlock } from "./groupedBlocks";
import { MarkdownContent } from "./MarkdownContent";
import { installRecordingParser } from "./testing/recordingParser";
import { retainedBytes, retainedMemoryTimeout, streamText } from "../../../foundation/text/testing/retainedMemory";

// Every text is parsed once while it is kept: the texts show what each delta parsed.
const parsedTexts: string[] = [];
installRecordingParser(parsedTexts);

const lines = (count: number, line: (index: number) => string) => Array.from({ length: count }, (_, index) => line(index + 1)).join("");
const table = (rows: number) => `| name | value | note |\n|:---|---:|:---:|\n${lines(rows, (row) => `| row ${row} | \`${row}\` | ${row % 8 ? "" : `$x_{${row}}$ `}see src/a${row}.ts |\n`)}`;
const bullets = (items: number) => lines(items, (item) => `- item **${item}**\n${item % 5 ? "" : "  - nested a\n  - nested b\n"}${item % 7 ? "" : "  ```\n  code\n  ```\n"}`);
const numbered = (items: number, first = 3) =>
  lines(items, (item) => `${item + first - 1}. step ${item}\n${" ".repeat(String(item + first - 1).length + 2)}more of step ${item}\n`);

describe("groupedBlock", () => {
  it.each([
    ["a long table", table(40), "table", 3],
    ["a long table with trailing blank lines", `${table(17)}\n\n`, "table", 2],
    ["a long table whose last row is still written", `${table(33)}| row`, "table", 3],
    ["a long bullet list with nested lists and code", bullets(40), "list", 3],
    ["a long numbered list", numbered(20), "list", 2],
    ["a loose list", lines(40, (item) => `- item ${item}\n\n`), "list", 3, { loose: true }],
    ["a list loose for one blank line between two items", `${lines(30, (item) => `- item ${item}\n`)}\n- last\n`, "list", 2, { loose: true }],
    ["a list of items of paragraphs apart", lines(20, (item) => `1. step ${item}\n\n   more of step ${item}\n`), "list", 2, { loose: true }],
    ["a task list", lines(40, (item) => `- [${item % 2 ? "x" : " "}] task ${item}\n`), "list", 3, { tasks: true }],
    ["a list wrapped by hand", lines(40, (item) => `- item ${item} begins\nand goes on\n`), "list", 3, { loose: false }],
  ] as const)("groups %s", (_, text, kind, groups, list: object = {}) => {
    const grouped = groupedBlock(text)!;
    expect(grouped.kind).toBe(kind);
    expect(grouped.groups).toHaveLength(groups);
    expect((grouped.kind === "table" ? grouped.head : "") + grouped.groups.join("")).toBe(text);
    if (grouped.kind === "list") expect(grouped).toMatchObject({ loose: false, tasks: false, ...list });
  });

  it.each([
    ["a table of one group", table(groupSize)],
    ["a table whose header and delimiter differ in cells", `| a | b |\n|---|\n${lines(40, (row) => `| ${row} |\n`)}`],
    ["a table with a row not led by a pipe", `${table(20)}text\n${table(20).split("\n").slice(2).join("\n")}`],
    ["a table followed by more after a blank line", `${table(20)}\n| other |\n`],
    ["a list of one group", bullets(groupSize)],
    ["a loose list with lists within", lines(40, (item) => `- item ${item}\n  - within\n\n`)],
    ["a loose list with fenced code", lines(40, (item) => `- item ${item}\n\n  \`\`\`\n  code\n  \`\`\`\n`)],
    ["a loose list with HTML", lines(40, (item) => `- item ${item}\n\n  <div>x</div>\n`)],
    ["a loose list with indented code", lines(40, (item) => `- item ${item}\n\n      code\n`)],
    ["a list with a lazy line after fenced code", `${bullets(20)}lazy words\n`],
    ["a list with a lazy line that begins a heading", `${lines(20, (item) => `- item ${item}\n`)}# heading\n`],
    ["a list with a lazy line after a heading", `${lines(20, (item) => `- item ${item}\n`)}- # heading\nwords\n`],
    ["a list with words after a blank line", `${lines(20, (item) => `- item ${item}\n`)}\nwords\n`],
    ["a list whose marker changes", `${bullets(20)}* other\n`],
    ["a list with an item indented otherwise", `${bullets(20)} - sibling\n`],
    ["a list with a tab after a marker", lines(40, (item) => `-\titem ${item}\n`)],
    ["a list ended by a thematic break", `${bullets(20)}- - -\n`],
    ["a paragraph", "Some words\n"],
  ])("keeps %s whole", (_, text) => {
    expect(groupedBlock(text)).toBeNull();
  });
});

describe("createGroupedBlockReader", () => {
  it.each([
    ["a long table with trailing blank lines", `${table(40)}\n \n`],
    ["a table broken by a blank line, then rows", `${table(20)}\n${table(20).split("\n").slice(2).join("\n")}`],
    ["a long bullet list with nested lists and code", bullets(40)],
    ["a list broken by a lazy line", `${bullets(20)}lazy words\n${bullets(4)}`],
    ["a list with a line of blanks indented to its items", `${numbered(18)}      \n   more\n`],
    ["a list ended by a thematic break", `${bullets(20)}- - -\n`],
    ["a loose task list wrapped by hand", lines(24, (item) => `- [ ] task ${item} begins\nand goes on\n\n`)],
    ["a loose list given lists within", `${lines(20, (item) => `- item ${item}\n\n`)}  - within\n`],
  ])("reads a block that grows as it reads it whole, at every length: %s", (_, text) => {
    const read = createGroupedBlockReader();
    for (let end = 0; end <= text.length; end++) expect(read(text.slice(0, end)), text.slice(0, end)).toEqual(groupedBlock(text.slice(0, end)));
  });

  it("keeps copies of the groups it read, not the versions of the answer they were cut from", async () => {
    const read = createGroupedBlockReader();
    // 200 deltas of 2 KB: versions of 2 KB to 400 KB, 40 MB in all.
    const retained = await retainedBytes(() => {
      let last: GroupedBlock | null = null;
      streamText(Array.from({ length: 200 }, (_, delta) => lines(100, (item) => `- item ${delta}.${item}\n`)), (answer) => (last = read(answer)));
      return [read, last];
    });
    expect(retained).toBeLessThan(5_000_000);
  }, retainedMemoryTimeout);

  it("reads a text that does not extend the last one from its start", () => {
    const read = createGroupedBlockReader();
    read(bullets(40));
    expect(read(table(40))).toEqual(groupedBlock(table(40)));
    expect(read("Some words\n")).toBeNull();
  });
});

/**
 * The markup as a reader sees it: without the white space between elements, which no view shows, and with
 * what only cuts the content for building it a part at a time taken away: sections stand for their content,
 * the body groups of one table are one body, and the pieces of one list are one list.
 */
function markup(container: HTMLElement): string {
  const copy = container.cloneNode(true) as HTMLElement;
  for (const section of copy.querySelectorAll(".markdown-sections, .markdown-section")) section.replaceWith(...section.childNodes);
  for (const piece of copy.querySelectorAll("tbody + tbody, ol[data-continued], ul[data-continued]")) {
    piece.previousElementSibling!.append(...piece.childNodes);
    piece.remove();
  }
  for (const element of copy.querySelectorAll("tbody, ol, ul")) {
    for (const name of ["class", "data-section", "data-starts-odd", "data-continues"]) element.removeAttribute(name);
  }
  const walker = document.createTreeWalker(copy, NodeFilter.SHOW_TEXT);
  const blanks: ChildNode[] = [];
  while (walker.nextNode()) if (!walker.currentNode.textContent!.trim() && !walker.currentNode.parentElement!.closest("pre")) blanks.push(walker.currentNode as ChildNode);
  blanks.forEach((node) => node.remove());
  return copy.innerHTML;
}

describe("a streaming answer", () => {
  // Each long table or list a few rows or items past one group: what the groups' boundaries need. Every
  // prefix is read alike by the readers (their own tests feed them all): here deltas of a prime size end at
  // every kind of place in a line, and the two longest answers take larger ones, as each delta renders and
  // parses the finished text beside it anew.
  it.each([
    ["a long table between paragraphs", `Intro words.\n\n${table(20)}\nAfter the table.\n`, 31],
    ["long lists after paragraphs", `Steps:\n\n${numbered(20)}\nAnd:\n\n${bullets(20)}\nDone.`, 31],
    ["quotes, tables and display math across blank lines", `> one\n\n> two\n\n${table(3)}\n| b |\n\n$$\na\n\nb\n$$\n\n- x\n\n| c |\n|---|\n`, 13],
    ["a list continued across a blank line, below a paragraph", `Intro\n- one\n\n- two\n\n${bullets(20)}`, 13],
    ["a long list made loose by one blank line late in it", `Steps:\n\n${bullets(18)}\n${bullets(4)}`, 13],
    ["a long loose task list wrapped by hand", `Tasks:\n\n${lines(20, (item) => `- [${item % 2 ? "x" : " "}] task ${item} begins\nand goes on\n\n`)}Done.`, 17],
  ])("shows %s as its finished text would be shown, at every delta", (_, answer, delta) => {
    const streamed = render(<MarkdownContent content="" streaming />);
    for (let end = 1; end <= answer.length; end += delta) {
      const content = answer.slice(0, end);
      streamed.rerender(<MarkdownContent content={content} streaming />);
      const finished = render(<MarkdownContent content={content} />);
      expect(markup(streamed.container), content).toBe(markup(finished.container));
      finished.unmount();
    }
  });

  it("shows a long task list as one task list while it streams, as when it is finished", () => {
    const answer = `Tasks:\n\n${lines(40, (item) => `- [ ] task ${item}\n\n`)}`;
    const streamed = render(<MarkdownContent content={answer} streaming />);
    const finished = render(<MarkdownContent content={answer} />);
    for (const { container } of [streamed, finished]) {
      expect(container.querySelectorAll("ul:not(.contains-task-list)")).toHaveLength(0);
      expect(container.querySelectorAll("ul.contains-task-list > li.task-list-item p input[type=checkbox]")).toHaveLength(40);
    }
  });

  it.each([
    ["table", `Intro.\n\n${table(120)}\nAfter it.\n\nThe end.`],
    ["list", `Intro.\n\n${bullets(120)}\nAfter it.\n\nThe end.`],
  ])("parses only the growing group of a long %s at each delta, and not the whole once it ends", (_, answer) => {
    const { rerender, container } = render(<MarkdownContent content="" streaming />);
    const parsedPerDelta: number[] = [];
    for (let end = 40; end <= answer.length; end += 40) {
      parsedTexts.length = 0;
      rerender(<MarkdownContent content={answer.slice(0, end)} streaming />);
      parsedPerDelta.push(parsedTexts.reduce((sum, text) => sum + text.length, 0));
    }
    expect(container.querySelectorAll("tr, .message-markdown li:not(li li)")).toHaveLength(answer.includes("|") ? 121 : 120);
    // Two groups (the growing one and one just finished), a table's head and the text after it at most,
    // however long the table or list grew.
    const groupLength = Math.max(...[table, bullets].map((make) => make(groupSize * 2).length / 2));
    expect(Math.max(...parsedPerDelta.slice(parsedPerDelta.length / 4))).toBeLessThanOrEqual(2 * groupLength + 100);
  });

  // Each delta's text is a new version of the answer; what the views parse (finished blocks, the tail, a
  // list's groups) they hold for as long as they are shown, and parsed results are kept by it.
  it.each([
    ["paragraphs", (delta: number) => `Paragraph ${delta} of the answer, with **some** words in it. `.repeat(30) + "\n\n"],
    ["a long list", (delta: number) => lines(20, (item) => `- item ${delta}.${item} ${"word ".repeat(18)}\n`)],
  ])("gives the views of an answer of %s copies of what they show, not views into versions of the answer", async (_, delta) => {
    // 200 deltas of about 2 KB: versions of 2 KB to 400 KB, 40 MB in all.
    const retained = await retainedBytes(() => {
      const streamed = render(<MarkdownContent content="" streaming />);
      const shown: string[] = [];
      streamText(Array.from({ length: 200 }, (_, index) => delta(index)), (content) => {
        streamed.rerender(<MarkdownContent content={content} streaming />);
        shown.push(...parsedTexts.splice(0));
      });
      streamed.unmount();
      // A new parser: the results kept by the last one are not what is measured.
      installRecordingParser(parsedTexts);
      return shown;
    });
    // What the views were given is some 300 KB; the rest is the test's own (some 10–20 MB).
    expect(retained).toBeLessThan(30_000_000);
  }, retainedMemoryTimeout);
});
