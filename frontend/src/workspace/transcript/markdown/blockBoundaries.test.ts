import remarkParse from "remark-parse";
import { unified } from "unified";
import { createBlockEndScanner, stableBlockEnds } from "./blockBoundaries";
import { remarkPlugins } from "./markdownSyntax";

/** "¦" marks where each stable block ends; without one, nothing is stable yet. The line still being written
 * (after the last line end) is not read: a block it begins is stable once it is written whole. */
const cases: [string, string][] = [
  ["a paragraph still alone", "First paragraph\n\n"],
  ["a second paragraph begun, its line still being written", "First paragraph\n\nSec"],
  ["a second paragraph written whole", "First paragraph\n\n¦Second\n"],
  ["several boundaries", "A\n\n¦B\n\n¦C\n"],
  ["two list items across a blank line", "- one\n\n- two\n"],
  ["numbered items across a blank line, a list of their own each", "1. one\n\n¦2) two\n"],
  ["a quote, which a blank line ends", "> one\n\n¦> two\n"],
  ["a table, which a blank line ends", "| a |\n|---|\n| 1 |\n\n¦| b |\n"],
  ["a paragraph, then a list", "Intro:\n\n¦- one\n- two"],
  ["a paragraph, then a number that may become an item", "Intro\n\n1"],
  ["a list begun below a paragraph, which it ends", "Intro\n¦- one\n\n- two"],
  ["a list ended by a paragraph, then a new list", "- one\n\n¦Text\n\n¦- two\n"],
  ["indented lines across a blank line", "    code\n\n    more\n"],
  ["a blank line after a list, before a paragraph", "- one\n\n¦Text\n"],
  ["a finished list before a heading", "- one\n- two\n\n¦## Next\n"],
  ["an ordered list before a paragraph", "1. one\n2. two\n\n¦Then\n"],
  ["a list, a blank line and a table", "- one\n\n¦| a |\n|---|"],
  ["a list item continued by indentation after a blank line", "- one\n  more\n\n  still the item\n"],
  ["a last line that may still become a numbered item", "1. one\n\n12"],
  ["a last line that may still become a bullet item", "* one\n\n+"],
  ["a paragraph after a quote, lazily its own", "> one\nText\n"],
  ["a four-backtick fence and a line of three", "````\ncode\n```\n\nstill code\n\nmore"],
  ["a four-backtick fence closed by four", "````md\n```\n````\n¦after"],
  ["a tilde fence not closed by backticks", "~~~\na\n```\n\nb"],
  ["a closed tilde fence", "~~~\na\n\nb\n~~~\n¦after"],
  ["a closing fence line still being written", "```\na\n```"],
  ["an indented fence closed", "  ```\na\n  ```\n¦after"],
  ["a fence in a list item, closed", "- item\n\n  ```\n  a\n\n  ```\n- next\n"],
  ["a fence in a list item, left open as the item ends", "- ```\n  a\n\n¦after\n\n¦more\n"],
  ["a line of four spaces and three backticks, which is code", "    ```\n\n¦after\n\n¦more\n"],
  ["text after a closed top-level fence", "```ts\nlet a = 1;\n\nlet b;\n```\n¦Next"],
  ["blank lines inside an open fence", "```\na\n\nb\n\nc"],
  ["a fence line with more after its run, which does not close the fence", "```\na\n```js\n\nb"],
  ["backticks after an opening run: no fence", "```a`\n\n¦b\n"],
  ["blank lines inside open display math", "$$\na\n\nb"],
  ["closed display math", "$$\na\n\nb\n$$\n¦after"],
  ["a formula between dollar pairs at a line's start: no fence", "$$x$$\n\n¦Next\n"],
  ["white space on the blank line", "One\n \t\n¦Two\n"],
  ["an HTML comment holding blank lines", "Intro\n\n¦<!-- a\n\nb\n\nc -->\n\n¦After\n"],
  ["an HTML comment not closed yet", "Intro\n\n¦<!-- a\n\nb\n\n"],
  ["a comment closed on its own line", "<!-- a -->\n\n¦After\n"],
  ["comments that close where they open", "<!-->\n\n¦Words\n\n¦<!--->\n\n¦More\n\n¦<?>\n\n¦End\n\n¦Last\n"],
  ["an HTML block in a list item, which ends with the item", "- a\n\n  <pre>\n\n¦After\n\n¦More\n"],
  ["a script, a style and a pre holding blank lines", "<script>\na\n\nb\n</script>\n\n¦<style>\n\n</style>\n\n¦<pre>\n\nx</pre>\n\n¦After\n"],
  ["fence lines within a comment", "<!--\n```\n\n-->\n\n¦After\n"],
  ["a comment's opening within fenced code", "```\n<!--\n```\n\n¦After\n"],
  ["lines ended by carriage returns", "A\r\r¦B\r\r¦```\rx\r```\r¦C\r"],
  ["lines ended by both", "A\r\n\r\n¦B\r\n\r\n¦C\r\n"],
];

describe("stableBlockEnds", () => {
  it.each(cases)("%s", (_, marked) => {
    const ends = marked.split("¦").slice(0, -1).map((_, index, parts) => parts.slice(0, index + 1).join("").length);
    expect(stableBlockEnds(marked.replaceAll("¦", ""))).toEqual(ends);
  });
});

describe("createBlockEndScanner", () => {
  // Each case grown a character at a time, then all of them one after another, and a text replaced midway.
  const grown = (text: string) => Array.from({ length: text.length + 1 }, (_, end) => text.slice(0, end));
  const texts = cases.map(([, marked]) => marked.replaceAll("¦", ""));
  it.each([
    ...cases.map(([name], index) => [name, grown(texts[index]!)] as const),
    ["every case after another", grown(texts.join("\n\n"))] as const,
    ["a text replaced by another", [...grown("- one\n- two\n\nText\n\n"), ...grown("```\ncode\n\n```\nafter\n\nmore")]] as const,
  ])("gives what a whole scan gives at every length: %s", (_, lengths) => {
    const scan = createBlockEndScanner();
    for (const text of lengths) expect(scan(text), JSON.stringify(text)).toEqual(stableBlockEnds(text));
  });
});

describe("the stable ends after each line", () => {
  const parser = unified().use(remarkParse).use(remarkPlugins.chat).freeze();
  const blocks = (text: string) => parser.parse(text).children.map((node) => ({ type: node.type, start: node.position!.start.offset!, end: node.position!.end.offset! }));
  const past = `Words ${"*a".repeat(30)}`;
  it.each([
    ["comments that close where they open", `# Notes\n\n<!-->\n\nText\n\n<!--->\n\n<?>\n\n${past}\n\nThe **end**.\n`],
    ["an HTML block in a list item", `- a\n\n  <pre>\n\n${past}\n- b\n\nThe **end**.\n`],
    ["fence lines that fence nothing", `    \`\`\`\n\n${past}\n\n- \`\`\`\n  x\n\nafter\n\n\`\`\`\ncode\n\`\`\`\nnext\n`],
    ["lines ended by carriage returns", `para *a*\r\r${"- item\r".repeat(4)}\r${past}\r\r> quote\r\rThe **end**.\r`],
    ["lists, quotes and tables that touch", `- one\n- two\n> quote\n| a |\n|---|\n| 1 |\ntext\n# Heading\n    code\n\n1. one\n\n2. two\n`],
  ])("are the parser's top-level blocks of the lines written, none that the text after it changes, with %s", (_, text) => {
    const all = blocks(text);
    const scan = createBlockEndScanner();
    for (let at = 0; at <= text.length; at++) {
      const prefix = text.slice(0, at);
      const ends = scan(prefix);
      // A carriage return at the end may yet be followed by a line feed: its line is not whole yet.
      const whole = prefix.replace(/\r$/, "");
      const lineEnd = Math.max(whole.lastIndexOf("\n"), whole.lastIndexOf("\r")) + 1;
      // The parser's blocks of the whole lines, but the last, end where a stable block ends.
      const written = blocks(prefix.slice(0, lineEnd)).map((block) => block.start);
      for (const start of written.slice(1)) expect(ends.some((end) => end === start || (end < start && prefix.slice(end, start).trim() === "")), JSON.stringify(prefix)).toBe(true);
      // No text after it makes a stable block other than it was: the whole text's blocks before each end end
      // there, as they are in the text up to it.
      for (const end of ends) {
        const before = all.filter((block) => block.start < end);
        expect(before.every((block) => block.end <= end), JSON.stringify(prefix)).toBe(true);
        expect(blocks(text.slice(0, end)), JSON.stringify(prefix)).toEqual(before.map((block) => ({ ...block, end: blocks(text.slice(0, end)).find((own) => own.start === block.start)?.end ?? -1 })));
      }
    }
  });
});
