import type { Element, ElementContent, Root } from "hast";
import { parseMarkdown } from "./markdownPipeline";
import { continuedProperty, continuesProperty, segmentLimits, segmentTree, wholeCodeProperty, type MarkdownSegment } from "./segmentTree";

const treesOf = (segments: readonly MarkdownSegment[]) => segments.map((segment) => JSON.parse(segment.json) as Root);
const elements = (nodes: readonly (ElementContent | Root["children"][number])[]) => nodes.filter((node): node is Element => node.type === "element");
const textOf = (node: ElementContent | Root): string => (node.type === "text" ? node.value : "children" in node ? node.children.map((child) => textOf(child as ElementContent)).join("") : "");
const countNodes = (node: ElementContent | Root): number => 1 + ("children" in node ? node.children.reduce((total, child) => total + countNodes(child as ElementContent), 0) : 0);

const textNode = (value: string): ElementContent => ({ type: "text", value });
const element = (tagName: string, children: ElementContent[], properties: Element["properties"] = {}): Element => ({ type: "element", tagName, properties, children });
const rootOf = (...children: Element[]): Root => ({ type: "root", children });
const tableOf = (head: string[], rows: string[][]) =>
  element("table", [
    element("thead", [element("tr", head.map((cell) => element("th", [textNode(cell)])))]),
    element("tbody", rows.map((row) => element("tr", row.map((cell) => element("td", [textNode(cell)]))))),
  ]);
const numbers = (count: number) => Array.from({ length: count }, (_, index) => index);
const bodyRows = (table: Element) => elements(table.children).filter((part) => part.tagName === "tbody").flatMap((body) => elements(body.children));
/** Small limits, so that small trees show how large ones are cut. */
const small = { nodes: 60, characters: 400 };

describe("segmentTree", () => {
  it("packs whole blocks into segments within the limits, in order", () => {
    const paragraphs = numbers(300).map((index) => element("p", [textNode(`Paragraph ${index} with `), element("em", [textNode("some")]), textNode(" words.")]));
    const segments = segmentTree(rootOf(...paragraphs), small);
    expect(segments.length).toBeGreaterThan(5);
    expect(treesOf(segments).flatMap((tree) => elements(tree.children)).map(textOf)).toEqual(numbers(300).map((index) => `Paragraph ${index} with some words.`));
    for (const [index, tree] of treesOf(segments).entries()) {
      expect(countNodes(tree) - 1).toBeLessThanOrEqual(small.nodes);
      expect(textOf(tree).length).toBeLessThanOrEqual(small.characters);
      expect(segments[index]!.blocks).toBe(elements(tree.children).length);
    }
  });

  it("cuts a long table into pieces of one table: each a segment of its own, its head in the first alone", () => {
    const table = tableOf(["n", "value", "note"], numbers(300).map((row) => [String(row), "x", "y"]));
    const segments = segmentTree(rootOf(element("p", [textNode("Before.")]), table, element("p", [textNode("After.")])), small);
    const pieces = segments.filter((segment) => segment.tablePiece);
    expect(pieces.length).toBeGreaterThan(2);
    // The blocks around the table are segments apart from its pieces, which follow one another.
    expect(segments.map((segment) => (segment.tablePiece ? "piece" : textOf(JSON.parse(segment.json) as Root)))).toEqual(["Before.", ...pieces.map(() => "piece"), "After."]);
    const tables = treesOf(pieces).map((tree) => elements(tree.children));
    expect(tables.every((blocks) => blocks.length === 1 && blocks[0]!.tagName === "table")).toBe(true);
    expect(tables.map((blocks) => elements(blocks[0]!.children).map((part) => part.tagName))).toEqual(tables.map((_, index) => (index === 0 ? ["thead", "tbody"] : ["tbody"])));
    expect(tables.flatMap((blocks) => bodyRows(blocks[0]!)).map((row) => textOf(elements(row.children)[0]!))).toEqual(numbers(300).map(String));
    let firstRow = 0;
    for (const [index, piece] of pieces.entries()) {
      expect(piece.tablePiece).toEqual({ table: pieces[0]!.tablePiece!.table, columns: 3, firstRow });
      firstRow += bodyRows(tables[index]![0]!).length;
    }
  });

  it.each([
    ["a head of 9,000 characters", tableOf(["a".repeat(3000), "b".repeat(3000), "c".repeat(3000)], numbers(50).map((row) => [String(row), "x", "y"]))],
    ["a table of 1,000 columns", tableOf(numbers(1000).map(() => "h"), numbers(3).map(() => numbers(1000).map(() => "c")))],
    ["a table of 1,000 columns whose rows hold 100 characters a cell", tableOf(numbers(1000).map(() => "h"), numbers(2).map(() => numbers(1000).map(() => "c".repeat(100))))],
  ])("cuts %s into segments as large as the table in all, holding its head once", (_, table) => {
    const [whole] = segmentTree(rootOf(table), { nodes: Infinity, characters: Infinity });
    const segments = segmentTree(rootOf(table));
    // No more segments than its rows and its size in segments, and no more text in them than in the table.
    expect(segments.length).toBeLessThanOrEqual(whole!.rows + Math.ceil(whole!.characters / segmentLimits.characters) + Math.ceil(whole!.nodes / segmentLimits.nodes));
    expect(segments.reduce((total, segment) => total + segment.json.length, 0)).toBeLessThan(whole!.json.length * 1.1);
    expect(segments.filter((segment) => segment.json.includes('"thead"'))).toHaveLength(1);
  });

  it.each([
    ["a small head, repeated by each piece", ["n", "value"], "all"],
    ["a head too wide to repeat, in the first piece alone", ["n".repeat(150), "value"], "first"],
  ])("cuts a long table inside a quote into tables of %s", (_, head, repeated) => {
    const quote = element("blockquote", [tableOf(head, numbers(100).map((row) => [String(row), "x"]))]);
    const tables = treesOf(segmentTree(rootOf(quote), small)).flatMap((tree) => elements(tree.children)).flatMap((block) => elements(block.children));
    expect(tables.length).toBeGreaterThan(2);
    expect(tables.map((table) => elements(table.children)[0]!.tagName === "thead")).toEqual(tables.map((_, index) => repeated === "all" || index === 0));
    expect(tables.flatMap(bodyRows).map((row) => textOf(elements(row.children)[0]!))).toEqual(numbers(100).map(String));
    expect(tables.map((table) => [table.properties[continuedProperty] === true, table.properties[continuesProperty] === true])).toEqual(
      tables.map((_, index) => [index > 0, index < tables.length - 1]),
    );
  });

  it("cuts a long ordered list into lists that go on numbering", () => {
    const list = element("ol", numbers(200).map((item) => element("li", [textNode(`item ${item}`)])), { start: 5 });
    const lists = treesOf(segmentTree(rootOf(list), small)).flatMap((tree) => elements(tree.children));
    expect(lists.length).toBeGreaterThan(1);
    let next = 5;
    for (const piece of lists) {
      expect(piece.tagName).toBe("ol");
      expect(piece.properties.start ?? 1).toBe(next);
      next += elements(piece.children).length;
    }
    expect(next).toBe(205);
  });

  it("cuts a huge paragraph at blanks and a huge code block at lines; the first piece of the code holds all of it", () => {
    const words = "word ".repeat(1000);
    const code = numbers(400).map((line) => `line ${line}`).join("\n");
    const tree = rootOf(element("p", [textNode(words.trimEnd())]), element("pre", [element("code", [textNode(`${code}\n`)])]));
    const blocks = treesOf(segmentTree(tree, small)).flatMap((segment) => elements(segment.children));
    const paragraphs = blocks.filter((block) => block.tagName === "p");
    const pres = blocks.filter((block) => block.tagName === "pre");
    expect(paragraphs.length).toBeGreaterThan(1);
    expect(paragraphs.map(textOf).join("")).toBe(words.trimEnd());
    expect(paragraphs.slice(0, -1).every((paragraph) => textOf(paragraph).endsWith(" "))).toBe(true);
    expect(pres.length).toBeGreaterThan(1);
    expect(pres.map(textOf).join("")).toBe(`${code}\n`);
    expect(pres[0]!.properties[wholeCodeProperty]).toBe(code);
    expect(pres.slice(1).every((pre) => pre.properties[wholeCodeProperty] === undefined)).toBe(true);
  });

  it("keeps typeset math whole", () => {
    const tree: Root = { type: "root", children: [{ type: "element", tagName: "span", properties: { className: ["katex"] }, children: Array.from({ length: 50 }, () => ({ type: "text", value: "x".repeat(500) })) }] };
    expect(segmentTree(tree, { nodes: 10, characters: 100 })).toHaveLength(1);
  });
});

describe("parsing a long text in pieces", () => {
  it.each([
    // Some 75 KB: cut in a few pieces, at blocks of every kind; math in every tenth part, as it is what
    // takes longest to parse.
    ["paragraphs, lists, tables, quotes, code and math", 600, (index: number) => `## Part ${index}\n\nWords with **strength** and \`code\`.\n\n- one\n- two\n\n| a | b |\n|---|---|\n| ${index} | y |\n\n> quoted\n\n\`\`\`\ncode ${index}\n\`\`\`\n\n${index % 10 ? "" : `Inline $x_${index}$.\n\n$$\nx^${index}\n$$\n`}`],
    // Each a block longer than a piece, so that it is cut into pieces.
    ["a long tight list", 600, (index: number) => `${index + 3}. item ${index} with *emphasis*\n${index % 7 ? "" : `${" ".repeat(String(index + 3).length + 2)}- nested\n`}`],
    ["a long table", 1050, (index: number) => (index === 0 ? "| n | value |\n|:--|--:|\n" : `| ${index} | **${index}** |\n`)],
  ])("gives the same elements as parsing it whole: %s", (_, count, part) => {
    const text = Array.from({ length: count }, (_, index) => part(index)).join("");
    expect(text.length).toBeGreaterThan(16_000);
    // The blocks with the pieces of one block joined again (their cuts fall elsewhere where white space
    // counted), and without the white space between elements that no view shows.
    const withoutBlanks = (node: Element): Element => ({
      ...node,
      properties: { ...node.properties, [continuedProperty]: undefined, [continuesProperty]: undefined },
      children: node.children.filter((child) => child.type !== "text" || child.value.trim() !== "").map((child) => (child.type === "element" ? withoutBlanks(child) : child)),
    });
    const bodyOf = (block: Element) => (block.tagName === "table" ? elements(block.children).find((part) => part.tagName === "tbody")! : block);
    const blocks = (parsed: ReturnType<typeof parseMarkdown>) => {
      const joined: Element[] = [];
      let table: number | undefined;
      for (const segment of parsed.kind === "tree" ? parsed.segments : []) {
        const piece = segment.tablePiece;
        for (const block of elements((JSON.parse(segment.json) as Root).children)) {
          if (block.properties[continuedProperty] === true || (piece && piece.table === table)) bodyOf(joined.at(-1)!).children.push(...bodyOf(block).children);
          else joined.push(block);
        }
        table = piece?.table;
      }
      return joined.map((block) => JSON.stringify(withoutBlanks(block)));
    };
    // A definition nobody uses has the text parsed in one piece, and adds no element.
    const whole = blocks(parseMarkdown(`${text}\n\n[unused]: https://example.com/\n`, "chat"));
    expect(blocks(parseMarkdown(text, "chat"))).toEqual(whole);
  });

  it("parses a text whole when a definition anywhere names a link's target", () => {
    const text = `See [the notes][notes].\n\n${"Filler paragraph.\n\n".repeat(1000)}[notes]: https://example.com/notes\n`;
    const parsed = parseMarkdown(text, "chat");
    const first = parsed.kind === "tree" ? elements((JSON.parse(parsed.segments[0]!.json) as Root).children)[0] : undefined;
    expect(elements(first!.children).find((node) => node.tagName === "a")?.properties.href).toBe("https://example.com/notes");
  });
});
