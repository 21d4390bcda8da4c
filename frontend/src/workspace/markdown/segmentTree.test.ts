import type { Element, ElementContent, Root } from "hast";
import { parseMarkdown } from "./markdownPipeline";
import { continuedProperty, continuesProperty, segmentLimits, segmentTree, wholeCodeProperty, type MarkdownSegment } from "./segmentTree";

const treesOf = (segments: readonly MarkdownSegment[]) => segments.map((segment) => JSON.parse(segment.json) as Root);
const elements = (nodes: readonly (ElementContent | Root["children"][number])[]) => nodes.filter((node): node is Element => node.type === "element");
const segmentsOf = (text: string, settings: "chat" | "document" = "chat") => {
  const parsed = parseMarkdown(text, settings);
  if (parsed.kind !== "tree") throw new Error("not parsed");
  return parsed.segments;
};
const textOf = (node: ElementContent | Root): string => (node.type === "text" ? node.value : "children" in node ? node.children.map((child) => textOf(child as ElementContent)).join("") : "");
const countNodes = (node: ElementContent | Root): number => 1 + ("children" in node ? node.children.reduce((total, child) => total + countNodes(child as ElementContent), 0) : 0);

describe("segmentTree", () => {
  it("packs whole blocks into segments within the limits, in order", () => {
    const text = Array.from({ length: 3000 }, (_, index) => `Paragraph ${index} with *some* words.`).join("\n\n");
    const segments = segmentsOf(text);
    expect(segments.length).toBeGreaterThan(5);
    const paragraphs = treesOf(segments).flatMap((tree) => elements(tree.children));
    expect(paragraphs.map(textOf)).toEqual(Array.from({ length: 3000 }, (_, index) => `Paragraph ${index} with some words.`));
    for (const [index, tree] of treesOf(segments).entries()) {
      expect(countNodes(tree) - 1).toBeLessThanOrEqual(segmentLimits.nodes);
      expect(textOf(tree).length).toBeLessThanOrEqual(segmentLimits.characters);
      expect(segments[index]!.blocks).toBe(elements(tree.children).length);
    }
  });

  it("cuts a long table into tables that each repeat its head, marked as one table continued", () => {
    const text = `| n | value |\n|---|:---:|\n${Array.from({ length: 3000 }, (_, row) => `| ${row} | x |`).join("\n")}`;
    const tables = treesOf(segmentsOf(text)).flatMap((tree) => elements(tree.children));
    expect(tables.length).toBeGreaterThan(2);
    expect(tables.every((table) => table.tagName === "table" && elements(table.children)[0]!.tagName === "thead")).toBe(true);
    const rows = tables.flatMap((table) => elements(table.children).filter((part) => part.tagName === "tbody").flatMap((body) => elements(body.children)));
    expect(rows.map((row) => textOf(elements(row.children)[0]!))).toEqual(Array.from({ length: 3000 }, (_, row) => String(row)));
    expect(tables.map((table) => [table.properties[continuedProperty] === true, table.properties[continuesProperty] === true])).toEqual(
      tables.map((_, index) => [index > 0, index < tables.length - 1]),
    );
  });

  it("cuts a long ordered list into lists that go on numbering", () => {
    const text = Array.from({ length: 2000 }, (_, item) => `${item + 5}. item ${item}`).join("\n");
    const lists = treesOf(segmentsOf(text)).flatMap((tree) => elements(tree.children));
    expect(lists.length).toBeGreaterThan(1);
    let next = 5;
    for (const list of lists) {
      expect(list.tagName).toBe("ol");
      expect(list.properties.start ?? 1).toBe(next);
      next += elements(list.children).length;
    }
    expect(next).toBe(2005);
  });

  it("cuts a huge paragraph at blanks and a huge code block at lines; the first piece of the code holds all of it", () => {
    const words = "word ".repeat(10_000);
    const code = Array.from({ length: 4000 }, (_, line) => `line ${line}`).join("\n");
    const blocks = treesOf(segmentsOf(`${words}\n\n\`\`\`ts\n${code}\n\`\`\``)).flatMap((tree) => elements(tree.children));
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
    ["paragraphs, lists, tables, quotes, code and math", 600, (index: number) => `## Part ${index}\n\nWords with **strength**, \`code\` and $x_${index}$.\n\n- one\n- two\n\n| a | b |\n|---|---|\n| ${index} | y |\n\n> quoted\n\n\`\`\`\ncode ${index}\n\`\`\`\n\n$$\nx^${index}\n$$\n`],
    ["a long tight list, parsed in groups", 2000, (index: number) => `${index + 3}. item ${index} with *emphasis*\n${index % 7 ? "" : "   - nested\n"}`],
    ["a long table, parsed in groups", 2000, (index: number) => (index === 0 ? "| n | value |\n|:--|--:|\n" : `| ${index} | **${index}** |\n`)],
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
      for (const block of parsed.kind === "tree" ? treesOf(parsed.segments).flatMap((tree) => elements(tree.children)) : []) {
        if (block.properties[continuedProperty] === true) bodyOf(joined.at(-1)!).children.push(...bodyOf(block).children);
        else joined.push(block);
      }
      return joined.map((block) => JSON.stringify(withoutBlanks(block)));
    };
    // A definition nobody uses has the text parsed in one piece, and adds no element.
    const whole = blocks(parseMarkdown(`${text}\n\n[unused]: https://example.com/\n`, "chat"));
    expect(blocks(parseMarkdown(text, "chat"))).toEqual(whole);
  });

  it("parses a text whole when a definition anywhere names a link's target", () => {
    const text = `See [the notes][notes].\n\n${"Filler paragraph.\n\n".repeat(2000)}[notes]: https://example.com/notes\n`;
    const parsed = parseMarkdown(text, "chat");
    const first = parsed.kind === "tree" ? elements((JSON.parse(parsed.segments[0]!.json) as Root).children)[0] : undefined;
    expect(elements(first!.children).find((node) => node.tagName === "a")?.properties.href).toBe("https://example.com/notes");
  });
});
