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

import { parseAsOneDocument, parseMarkdown } from "./markdownPipeline";
import type { ParsedMarkdown } from "./parsedMarkdown";

describe("chat markdown's syntax", () => {
  it("is set up once for all texts, not for each, and still gives tables, math and task lists", async () => {
    // The chain as a fresh worker loads it, with the counting plugins in place.
    vi.resetModules();
    const { parseMarkdown } = await import("./markdownPipeline");
    const texts = ["| a |\n|---|\n| 1 |\n\n$x^2$", "| a |\n|---|\n| 1 |\n\n$x^2$ and", "| a |\n|---|\n| 1 |\n\n$x^2$ and\n\n- [x] done"];
    const trees = [parseMarkdown(texts[0]!, "chat")];
    const afterOne = { ...setUps };
    trees.push(...texts.slice(1).map((text) => parseMarkdown(text, "chat")));
    // The chain's parser, the block pass and the turn of the tree's blocks each set it up once.
    expect(setUps).toEqual(afterOne);
    expect(afterOne.gfm).toBeLessThanOrEqual(3);
    const last = trees.at(-1)!;
    const json = last.kind === "tree" ? last.segments.map((segment) => segment.json).join("") : "";
    for (const piece of ['"tagName":"td"', '"katex"', '"type":"checkbox"']) expect(json).toContain(piece);
  });
});

const lines = (count: number, line: (index: number) => string) => Array.from({ length: count }, (_, index) => line(index + 1)).join("");

describe("a text parsed a window at a time", () => {
  it.each([
    ["definitions used before and after them", 'See [the docs][docs] and [Home].\n\n## Part\n\nMore [docs] and [docs][].\n\n[docs]: https://example.com/docs "Docs"\n[home]: https://example.com/\n'],
    ["an HTML comment and a script holding blank lines", "Before\n\n<!-- a comment\n\n[x]: inside\n\nstill the comment -->\n\nAfter **bold**\n\n<script>\nlet a = 1;\n\nlet b = 2;\n</script>\n\nEnd"],
    ["a fenced block quoting HTML and a definition", "```html\n<!-- not a comment -->\n\n<script>x</script>\n\n[x]: https://example.com/\n```\n\n[x] stays text.\n\nEnd\n"],
    ["headings, underlines and rules", "Title\n=====\nText\n\n---\n\nSub\n---\nmore\n# Atx\nafter\n***\nlast"],
    ["lists nested, loose and continued lazily, and quotes", "- a\n  - b\n\n  - c\nlazy\n\n1. one\n2. two\n\n> quote\nlazy line\n\n> - in a quote\n\nDone"],
    ["a long table and a long list", `| n | v |\n|---|---|\n${lines(40, (row) => `| ${row} | **${row}** |\n`)}\n${lines(40, (item) => `- item ${item}\n${item % 7 ? "" : "  - nested\n"}`)}`],
    ["math in paragraphs and a display formula with a blank line", "Inline $x^2$ and $y$.\n\n$$\na\n\nb\n$$\n\nAfter"],
    ["a loose list, a task list and a list wrapped by hand", `${lines(40, (item) => `- item ${item}\n\n`)}Then:\n\n${lines(40, (item) => `${item}. [${item % 3 ? " " : "x"}] task ${item}\n`)}\nAnd:\n\n${lines(40, (item) => `* item ${item} begins\nand goes on\n`)}`],
    ["a list loose for one blank line, and one of paragraphs", `${lines(30, (item) => `- item **${item}**\n`)}\n- last\n\nAnd:\n\n${lines(20, (item) => `${item + 2}) step ${item}\n\n    more of it\n`)}`],
    ["footnotes", "A claim[^1] and another[^note].\n\n## Notes\n\n[^1]: First.\n[^note]: Second,\n    continued.\n"],
    [
      "footnotes used again, used within footnotes, ending in code, and in a long list and table",
      `One[^a] and two[^b].\n\nOne again[^a], and three[^c].\n\n${lines(20, (item) => `- item ${item}${item === 7 ? "[^d]" : ""}\n`)}\n| n | v |\n|---|---|\n${lines(20, (row) => `| ${row} | ${row === 3 ? "[^a]" : "x"} |\n`)}\nLast[^b].\n\n[^a]: Note a, see[^c].\n[^b]: Note b.\n[^c]: Note c:\n\n    \`\`\`\n    code\n    \`\`\`\n[^d]: Note d.\n`,
    ],
  ])("gives the tree of the whole text parsed as one document, with %s, cut anywhere", (_, text) => {
    for (const settings of ["chat", "document"] as const) {
      const whole = parseAsOneDocument(text, settings);
      for (const window of [undefined, { width: 1, lines: 1 }, { width: 40, lines: 4 }]) expect(parseMarkdown(text, settings, { window })).toEqual(whole);
    }
  });
});

/** The words a parsed text shows, its elements' texts joined, and the bounds of its blocks shown as they are. */
function shownText(parsed: ParsedMarkdown): { words: string; plain: (string | null)[] } {
  if (parsed.kind !== "tree") return { words: "", plain: [parsed.bound] };
  const words: string[] = [];
  const visit = (node: { type: string; value?: string; children?: unknown[] }) => {
    if (node.type === "text") words.push(node.value!);
    for (const child of node.children ?? []) visit(child as typeof node);
  };
  for (const segment of parsed.segments) {
    if (segment.plain) words.push(segment.plain.text);
    else visit(JSON.parse(segment.json) as { type: string });
  }
  return { words: words.join(""), plain: parsed.segments.filter((segment) => segment.plain).map((segment) => segment.plain!.bound) };
}

const occurrences = (text: string, part: string) => text.split(part).length - 1;
const plan = "Here is the plan.\n\n1. First step\n2. Second step\n";

describe("a text shows what the one document shows", () => {
  it.each([
    ["a comment closing it with no line feed after", `${plan}<!-- end of plan -->`, ["First step", "Second step"]],
    ["a pre block closing it", `${plan}<pre>\nkept\n</pre>`, ["First step"]],
    ["a script closing it", `${plan}<script>\nx = 1;\n</script>`, ["First step"]],
    ["a style closing it", `${plan}<style>\np {}\n</style>`, ["First step"]],
    ["a text area closing it", `${plan}<textarea>\nnotes\n</textarea>`, ["First step"]],
    ["a comment left open at its end", `${plan}<!-- end of plan`, ["First step", "Second step"]],
    ["a quote above a comment left open", "> Quoted words\n\n<!-- open", ["Quoted words"]],
    ["definitions after the text, and footnotes within a long list", `${lines(100, (item) => `${item}. item ${item}${item === 5 ? "[^in]\n   [^in]: Defined in item five." : ""}${item === 91 ? " cites[^in]" : ""}\n`)}`, ["Defined in item five."]],
    ["a link defined inside a quote", "> [home]: https://example.com/\n> Quoted.\n\nGo [home].\n", ["home"]],
    ["a footnote defined right after a paragraph line in a list item", "- Item words\n  [^a]: The note.\n\nMore[^a] words.\n\n## End\n\nThe last paragraph.\n", ["The note."]],
  ])("with %s, every word shown in its place", (_, text, words) => {
    for (const settings of ["chat", "document"] as const) {
      const parsed = parseMarkdown(text, settings);
      expect(parsed).toEqual(parseAsOneDocument(text, settings));
      const shown = shownText(parsed);
      for (const word of words) expect(shown.words).toContain(word);
      expect(shown.plain).toEqual([]);
    }
  });

  it("shows a line that only looks like a definition once, where it stands", () => {
    const text = "[Step 1]: Install the dependencies\n[Step 2]: Run the build\n\n## Then\n\nRepeat [Step 1] and [Step 2] on each machine.\n\n- [ ] check [step 1]";
    for (const settings of ["chat", "document"] as const) {
      const parsed = parseMarkdown(text, settings);
      expect(parsed).toEqual(parseAsOneDocument(text, settings));
      expect(occurrences(shownText(parsed).words, "Install the dependencies")).toBe(1);
    }
  });

  it("numbers a footnote cited from the last items of a long list, defined in its fifth", () => {
    const text = lines(100, (item) => `- item ${item}${item === 5 ? "\n\n  [^in]: Defined in item five.\n" : ""}${item > 90 ? " [^in]" : ""}\n`);
    const json = (parseMarkdown(text, "chat") as Extract<ParsedMarkdown, { kind: "tree" }>).segments.map((segment) => segment.json).join("");
    expect(json).not.toContain("[^in]");
    expect(occurrences(json, '"dataFootnoteRef":true')).toBe(10);
  });

  it("takes a document's line of dollar signs for text, formatting the file after it with its footnotes", () => {
    const text = `# Build\n\n$$PWD is the shell's folder in a makefile recipe[^make].\n\n${lines(2_100, (line) => `line ${line} of the recipe notes\n`)}\n## After\n\nMore **words**.\n\n[^make]: Dollar signs doubled in a recipe.\n`;
    const parsed = parseMarkdown(text, "document");
    const shown = shownText(parsed);
    // The long paragraph of notes is past the bound of lines; what comes after it is formatted.
    expect(shown.plain).toEqual(["lines"]);
    const json = parsed.kind === "tree" ? parsed.segments.map((segment) => segment.json).join("") : "";
    expect(json).toContain('"tagName":"strong"');
    expect(json).toContain('"dataFootnotes":true');
    expect(shown.words).toContain("Dollar signs doubled in a recipe.");
  });
});

describe("where blocks begin and end, as the parser reads them", () => {
  const past = `Words ${"*a".repeat(2_001)}`;
  const linkTo = (json: string, href: string) => json.includes(`"href":"${href}"`);
  const jsonOf = (parsed: ParsedMarkdown) => (parsed.kind === "tree" ? parsed.segments.map((segment) => segment.json).join("") : "");
  it.each([
    ["a comment that closes where it opens", "# Notes\n\n<!-->\n\nText\n\n", "\n\nThe **end**.", "Notes"],
    ["a comment of three dashes", "# Notes\n\n<!--->\n\nText\n\n", "\n\nThe **end**.", "Notes"],
    ["an instruction that closes where it opens", "# Notes\n\n<?>\n\nText\n\n", "\n\nThe **end**.", "Notes"],
    ["an HTML block in a list item, which ends with the item", "- a\n\n  <pre>\n\n", "\n\nThe **end**.", "a"],
    ["a line of four spaces and three backticks, which is code", "    ```\n\n", "\n\nThe **end**.", "```"],
    ["a fence left open as its list item ends", "- ```\n  x\n\n", "\n\nThe **end**.", "x"],
    ["lines ended by carriage returns", "para *a*\r\r".repeat(50), "\r\rThe **end**.", "para"],
  ])("with %s before a block past a bound, shows that block alone as it is, the rest formatted", (_, before, after, word) => {
    for (const settings of ["chat", "document"] as const) {
      const shown = shownText(parseMarkdown(`${before}${past}${after}`, settings));
      expect(shown.plain).toEqual(["delimiters"]);
      expect(shown.words).toContain(word);
      expect(shown.words).toContain("end");
      expect(shown.words.split("Words").length - 1).toBe(1);
    }
  });

  it.each([
    ["wrapped inside a quote", "> see [foo\n> bar]\n\n", "\n\n[foo bar]: /wrapped\n", "/wrapped"],
    ["with a no-break space at its edge", "[\u00A0foo]\n\n", "\n\n[\u00A0foo]: /nbsp\n", "/nbsp"],
    ["with an ideographic space at its edge", "[foo\u3000]\n\n", "\n\n[foo\u3000]: /wide\n", "/wide"],
    ["of 500 letters that upper-case to 1,000", `[${"ß".repeat(500)}]\n\n`, `\n\n[${"ß".repeat(500)}]: /long\n`, "/long"],
    ["after a byte order mark", "\uFEFF# Title\n\n[a]\n\n", "\n\n[a]: /after-mark\n", "/after-mark"],
  ])("links a label %s to its definition in another window, a block past a bound between them", (_, before, after, href) => {
    for (const settings of ["chat", "document"] as const) {
      const text = `${before}${past}${after}`;
      const parsed = parseMarkdown(text, settings, { window: { width: 1, lines: 1 } });
      expect(shownText(parsed).plain).toEqual(["delimiters"]);
      expect(linkTo(jsonOf(parsed), href)).toBe(linkTo(jsonOf(parseAsOneDocument(text.replace(past, "Words"), settings)), href));
      expect(linkTo(jsonOf(parsed), href)).toBe(true);
    }
    expect(jsonOf(parseMarkdown("\uFEFF# Title\n\n[a]\n\n[a]: /x\n", "chat"))).toContain('"tagName":"h1"');
  });
});
