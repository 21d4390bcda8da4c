// Counts how often each syntax plugin is set up.
const { setUps, counted } = vi.hoisted(() => {
  const setUps = { gfm: 0, math: 0 };
  /** A mock of a plugin module whose default export counts its set-ups under `name`. */
  const counted = (name: keyof typeof setUps) => async (original: () => Promise<unknown>) => {
    const plugin = ((await original()) as { default: (...args: unknown[]) => unknown }).default;
    return {
      default: function countedPlugin(this: unknown, ...args: unknown[]) {
        setUps[name] += 1;
        return plugin.apply(this, args);
      },
    };
  };
  return { setUps, counted };
});
vi.mock("remark-gfm", counted("gfm"));
vi.mock("remark-math", counted("math"));

import { createBlockTrees, parseAsOneDocument, parseMarkdown, type BlockTrees } from "./markdownPipeline";
import { retainedBytes, retainedMemoryTimeout, streamText } from "../../../foundation/text/testing/retainedMemory";

describe("chat markdown's syntax", () => {
  it("is set up once for all texts, not for each, and still gives tables, math and task lists", async () => {
    // The chain as a fresh worker loads it, with the counting plugins in place.
    vi.resetModules();
    const { parseMarkdown } = await import("./markdownPipeline");
    const texts = ["| a |\n|---|\n| 1 |\n\n$x^2$", "| a |\n|---|\n| 1 |\n\n$x^2$ and", "| a |\n|---|\n| 1 |\n\n$x^2$ and\n\n- [x] done"];
    const trees = texts.map((text) => parseMarkdown(text, "chat"));
    expect(setUps).toEqual({ gfm: 1, math: 1 });
    const last = trees.at(-1)!;
    const json = last.kind === "tree" ? last.segments.map((segment) => segment.json).join("") : "";
    for (const piece of ['"tagName":"td"', '"katex"', '"type":"checkbox"']) expect(json).toContain(piece);
  });
});

const lines = (count: number, line: (index: number) => string) => Array.from({ length: count }, (_, index) => line(index + 1)).join("");

/** Trees kept for blocks, and the texts of the blocks parsed. */
function recordingTrees() {
  const trees = createBlockTrees();
  const parsed: string[] = [];
  const set: BlockTrees["set"] = (key, nodes) => {
    parsed.push(key.slice(key.indexOf("\u0000") + 1));
    trees.set(key, nodes);
  };
  return { parsed, trees: { get: trees.get, set } };
}

describe("a text parsed block by block", () => {
  it.each([
    ["definitions used before and after them", 'See [the docs][docs] and [Home].\n\n## Part\n\nMore [docs] and [docs][].\n\n[docs]: https://example.com/docs "Docs"\n[home]: https://example.com/\n', 4],
    ["an HTML comment and a script holding blank lines", "Before\n\n<!-- a comment\n\n[x]: inside\n\nstill the comment -->\n\nAfter **bold**\n\n<script>\nlet a = 1;\n\nlet b = 2;\n</script>\n\nEnd", 5],
    ["a fenced block quoting HTML and a definition", "```html\n<!-- not a comment -->\n\n<script>x</script>\n\n[x]: https://example.com/\n```\n\n[x] stays text.\n\nEnd\n", 3],
    ["headings, underlines and rules", "Title\n=====\nText\n\n---\n\nSub\n---\nmore\n# Atx\nafter\n***\nlast", 7],
    ["lists nested, loose and continued lazily, and quotes", "- a\n  - b\n\n  - c\nlazy\n\n1. one\n2. two\n\n> quote\nlazy line\n\n> - in a quote\n\nDone", 4],
    // A long table and a long list are parsed in groups of rows and items: the head, 3 groups, 3 groups.
    ["a long table and a long list", `| n | v |\n|---|---|\n${lines(40, (row) => `| ${row} | **${row}** |\n`)}\n${lines(40, (item) => `- item ${item}\n${item % 7 ? "" : "  - nested\n"}`)}`, 7],
    ["math in paragraphs and a display formula with a blank line", "Inline $x^2$ and $y$.\n\n$$\na\n\nb\n$$\n\nAfter", 3],
    // Loose, task and hand-wrapped lists are parsed in groups too, each group as loose or as tasked as its list.
    ["a loose list, a task list and a list wrapped by hand", `${lines(40, (item) => `- item ${item}\n\n`)}Then:\n\n${lines(40, (item) => `${item}. [${item % 3 ? " " : "x"}] task ${item}\n`)}\nAnd:\n\n${lines(40, (item) => `* item ${item} begins\nand goes on\n`)}`, 11],
    ["a list loose for one blank line, and one of paragraphs", `${lines(30, (item) => `- item **${item}**\n`)}\n- last\n\nAnd:\n\n${lines(20, (item) => `${item + 2}) step ${item}\n\n    more of it\n`)}`, 5],
    // Footnotes are numbered across the text and listed once at its end, as they are in the whole text.
    ["footnotes", "A claim[^1] and another[^note].\n\n## Notes\n\n[^1]: First.\n[^note]: Second,\n    continued.\n", 3],
    [
      "footnotes used again, used within footnotes, ending in code, and in a long list and table",
      `One[^a] and two[^b].\n\nOne again[^a], and three[^c].\n\n${lines(20, (item) => `- item ${item}${item === 7 ? "[^d]" : ""}\n`)}\n| n | v |\n|---|---|\n${lines(20, (row) => `| ${row} | ${row === 3 ? "[^a]" : "x"} |\n`)}\nLast[^b].\n\n[^a]: Note a, see[^c].\n[^b]: Note b.\n[^c]: Note c:\n\n    \`\`\`\n    code\n    \`\`\`\n[^d]: Note d.\n`,
      9,
    ],
  ])("gives the tree of the whole text parsed as one document, with %s, parsed in its blocks", (_, text, blocks) => {
    for (const settings of ["chat", "document"] as const) {
      const { parsed, trees } = recordingTrees();
      expect(parseMarkdown(text, settings, trees)).toEqual(parseAsOneDocument(text, settings));
      expect(parsed).toHaveLength(blocks);
    }
  });

  it("reads HTML and definitions inside fenced code as code: the text is still parsed block by block", () => {
    const { parsed, trees } = recordingTrees();
    const quoted = "```html\n<!-- a comment that the sample never ends\n<script>\n[x]: https://example.com/\n```\n";
    parseMarkdown(`Intro\n\n${quoted}\nAfter [x]\n`, "chat", trees);
    expect(parsed).toEqual(["Intro\n\n", quoted, "After [x]\n"]);
  });

  it("keeps copies of the blocks it parsed, not the texts they were cut from", async () => {
    const trees = createBlockTrees();
    const paragraph = (delta: number) => `Paragraph ${delta} says **something**. `.repeat(60) + "\n\n";
    // The newest paragraph of each of 200 versions of an answer: 2 KB to 400 KB, 40 MB in all.
    const retained = await retainedBytes(() => {
      streamText(Array.from({ length: 200 }, (_, delta) => paragraph(delta)), (answer) => parseMarkdown(answer.slice(-paragraph(0).length), "chat", trees));
      return trees;
    });
    expect(retained).toBeLessThan(15_000_000);
  }, retainedMemoryTimeout);

  it("builds a finished answer from the blocks parsed while it streamed, parsing none of them again", () => {
    const answer = `# Plan\n\nFirst **step**.\n\n| a | b |\n|---|---|\n${lines(20, (row) => `| ${row} | x |\n`)}\n- one\n- two\n\nDone [here][h].\n\n[h]: https://example.com/\n`;
    const { parsed, trees } = recordingTrees();
    // As a streaming answer asks for them: runs of finished blocks as they arrived, then the whole.
    const cuts = [0, answer.indexOf("First"), answer.indexOf("- one"), answer.indexOf("[h]:"), answer.length];
    for (let index = 1; index < cuts.length; index++) parseMarkdown(answer.slice(cuts[index - 1], cuts[index]), "chat", trees);
    const streamed = parsed.length;
    expect(parseMarkdown(answer, "chat", trees)).toEqual(parseAsOneDocument(answer, "chat"));
    // Only the block that uses a definition given after it is parsed again, with that definition.
    expect(parsed.slice(streamed)).toEqual(["Done [here][h].\n\n\n[h]: https://example.com/\n"]);
  });
});
