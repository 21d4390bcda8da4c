// @vitest-environment node
// The page parses a text a window at a time; what it shows must be the one document the text is. Texts drawn
// at random from lines that move where blocks begin and end are parsed as the page parses them, cut at every
// line too, and as one document, in chat and in documents, with and without a last line feed.
import { ordinaryMarkdown } from "../../../../e2e/harness/ordinaryMarkdown";
import { seeded } from "../../../foundation/testing/seeded";
import remarkParse from "remark-parse";
import { unified } from "unified";
import { LineStarts } from "./blockStructure";
import { boundedUnits } from "./markdownBounds";
import { markdownJob, parseAsOneDocument, parseMarkdown, type MarkdownJob } from "./markdownPipeline";
import { remarkPlugins } from "./markdownSyntax";

/** Lines that open, close or continue blocks, or look as if they did. */
const boundaryLines = [
  ...["", "", "", "text", "more words here", "**bold** and *em*", "lazy line", "   "],
  ...["# Heading", "Title", "===", "---", "***", "* * *", "  ==="],
  ...["- a", "- b", "* star", "+ plus", "1. one", "2. two", "10. ten", "3) paren", "  2) two", "  - nested", "  continued", "    - indented item", "- [ ] task", "- [x] done", "-", "- ", "1."],
  ...["> quote", "> - quoted item", ">", ">     quoted code", "> ```", "- > q", "    > x"],
  ...["| a | b |", "|---|---|", "| 1 | 2 |", "| x |", "a | b", "--- | ---"],
  ...["```", "```js", "~~~", "~~~ md", "````", "- ```", "    code", "\t tab"],
  ...["$$", "$$PWD is the shell's folder", "$$ a $$", "$$$", "x^2", "$x$ inline", "\\$"],
  ...["<!-- comment", "-->", "<!-- whole -->", "<!-- a -->trailing", "<pre>", "</pre>", "<script>", "</script>", "<style>", "<textarea>", "<div>", "</div>", "<div>text</div>", "<details>", "<custom-tag>", "</custom-tag>"],
  ...["<!-->", "<!--->", "<?>", "  <pre>", "- <pre>", "    ```", "  ```", "- ```js"],
  ...["<?php", "?>", "<!DOCTYPE html>", "<![CDATA[", "]]>"],
  ...["[a]: https://example.com/a", '[A]: /u "title"', "[b]:", "/dest", "'title'", "  [a]: /indented", "[Step 1]: Install the dependencies", "[a]: /u words after"],
  ...["[^n]: a note", "[^Note One]: text", "[^m]: other", "[^n]:", "    indented note"],
  ...["[a]", "[b]", "[x][a]", "[step 1]", "[^n]", "[^note one]", "[^m]", "see [a] and [^n]", "[![img](x)](y)", "<https://example.com>", "www.example.com", "&amp;"],
  ...["> see [foo", "> bar] here", "[foo bar]: /x", "> - quoted [foo", ">   bar]", "> [foo", "> bar]: /quoted", "see [foo bar]"],
  ...["[\u00A0foo]", "[\u00A0foo]: /nbsp", "[foo\u3000]", "[foo\u3000]: /ideographic", "[ foo ]"],
];

/** Lines of a long list: items, what goes on within them, and what ends the list. */
const itemLines = ["- item", "- item **b**", "- [ ] task", "  continued", "lazy text", "", "  - nested", "    indented in item", "  ```", "- item [^n]", "- item [a]", "  [a]: /in-item", "  [^n]: in item", "- ", "* other", "1. one", "  > q", "- <!-- c", "  -->", "| t |", "- $$", "  x", "  $$"];

/** Lines of a long table: rows, what ends the table, and what only looks like a row. */
const rowLines = ["| 1 | 2 |", "| **b** | [a] |", "| x |", "a | b", "| 1 | 2 | 3 |", "", "text", "| `c|d` | e |", "| [^n] | x |", "    | code |", "> | q |", "- | li |"];

/** `count` texts from the seed, each of `lines` lines drawn by `line`. */
function texts(seed: number, count: number, make: (random: () => number, pick: (lines: readonly string[]) => string) => string[]): string[] {
  const random = seeded(seed);
  const pick = (lines: readonly string[]) => lines[Math.floor(random() * lines.length)]!;
  return Array.from({ length: count }, () => make(random, pick).join("\n"));
}

const between = (random: () => number, least: number, most: number) => least + Math.floor(random() * (most - least + 1));

/** Lines ended by line feeds, most; by carriage returns, or both, some; a few texts begin with a byte order mark. */
function joined(random: () => number, lines: string[]): string[] {
  const draw = random();
  const end = draw < 0.15 ? "\r" : draw < 0.3 ? "\r\n" : "\n";
  const text = lines.join(end);
  return [random() < 0.05 ? `\uFEFF${text}` : text];
}

const shortTexts = texts(20_261_217, 3_000, (random, pick) => joined(random, Array.from({ length: between(random, 2, 13) }, () => pick(boundaryLines))));
const definitionsAfter = (random: () => number) => (random() < 0.5 ? ["", "[a]: /x", "[^n]: note"] : []);
const longLists = texts(17, 300, (random, pick) => ["Intro", "", ...Array.from({ length: between(random, 3, 40) }, () => pick(itemLines)), "", pick(boundaryLines), pick(boundaryLines), ...definitionsAfter(random)]);
const longTables = texts(18, 300, (random, pick) => [pick(boundaryLines), "| a | b |", pick(["|---|---|", "| :- | -: |", "|---|"]), ...Array.from({ length: between(random, 3, 40) }, () => pick(rowLines)), pick(boundaryLines), ...definitionsAfter(random)]);

/** The texts that the page's parse, or its parse cut at every line, shows otherwise than the one document. */
function differing(all: readonly string[], settings: "chat" | "document"): string[] {
  const found: string[] = [];
  for (const drawn of all) {
    for (const text of [drawn, `${drawn}\n`]) {
      const whole = parseAsOneDocument(text, settings);
      for (const window of [undefined, { width: 1, lines: 1 }]) {
        if (!isEqual(parseMarkdown(text, settings, { window }), whole)) found.push(`${JSON.stringify(text)} (window ${window ? "at every cut" : "as the page's"})`);
      }
    }
  }
  return found;
}

const isEqual = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Thousands of parses: minutes on two busy processors, a hang only well past them. */
const timeout = 900_000;

describe("a text parsed as the page parses it", () => {
  it.each([
    ["3,000 texts of lines that move where blocks begin and end", shortTexts],
    ["long lists, cut between their items", longLists],
    ["long tables, cut between their rows", longTables],
  ])("is the one document with %s, in chat and in documents", (_, all) => {
    for (const settings of ["chat", "document"] as const) expect(differing(all, settings)).toEqual([]);
  }, timeout);

  it("has, for the bounds, the blocks the parser reads, in chat and in documents", () => {
    const found: string[] = [];
    for (const base of ["chat", "document"] as const) {
      const parser = unified().use(remarkParse).use(remarkPlugins[base]).freeze();
      for (const text of [...shortTexts, ordinaryMarkdown(100_000)]) {
        const lines = new LineStarts();
        lines.extend(text);
        const starts: number[] = [];
        for (const node of parser.parse(text).children) if (starts.at(-1) !== lines.lineStart(node.position!.start.offset!)) starts.push(lines.lineStart(node.position!.start.offset!));
        const units = boundedUnits(text, base === "chat");
        const joined = units.every((unit, index) => unit.end === (units[index + 1]?.start ?? text.length));
        if (JSON.stringify(units.map((unit) => unit.start)) !== JSON.stringify(starts) || !joined) found.push(`${base}: ${JSON.stringify(text)}`);
      }
    }
    expect(found).toEqual([]);
  }, timeout);

  /** Parses each text of `deltas` in turn, each going on from the last, as a streaming answer's are; answers
   * whether each was its one document, and how many characters the last one handed the parser. */
  function streamed(deltas: readonly string[], settings: "chat" | "document", checkedEvery = 3) {
    let job: MarkdownJob | null = null;
    const wrong: string[] = [];
    let handed = 0;
    deltas.forEach((text, index) => {
      handed = 0;
      job = markdownJob(text, settings, { handed: (source) => (handed += source.length) }, job?.document);
      while (!job.step());
      if (index === deltas.length - 1 || index % checkedEvery === 0) {
        if (!isEqual(job.result(), parseAsOneDocument(text, settings))) wrong.push(JSON.stringify(text));
      }
    });
    return { wrong, handed };
  }

  /** A text cut at `count` places drawn from the seed, its growth one cut after another. */
  function deltasOf(text: string, random: () => number, count: number): string[] {
    const cuts = Array.from({ length: count }, () => Math.floor(random() * text.length)).sort((a, b) => a - b);
    return [...cuts.map((cut) => text.slice(0, cut)), text];
  }

  it("is, streamed in deltas, the one document at each of them and once finished", () => {
    const random = seeded(89);
    const wrong: string[] = [];
    for (const settings of ["chat", "document"] as const) {
      for (const text of [...shortTexts.slice(0, 600), ...longLists.slice(0, 60), ...longTables.slice(0, 60)]) wrong.push(...streamed(deltasOf(text, random, 4), settings).wrong);
    }
    expect(wrong).toEqual([]);
  }, timeout);

  it("is, streamed, parsed at the finish only where streaming left it: a small share of 400 KB of documentation", () => {
    const documentation = ordinaryMarkdown(400_000);
    const deltas = Array.from({ length: 100 }, (_, index) => documentation.slice(0, Math.round(((index + 1) * documentation.length) / 100)));
    const { wrong, handed } = streamed(deltas, "chat", 25);
    expect(wrong).toEqual([]);
    expect(handed).toBeLessThan(documentation.length / 20);
  }, timeout);

  it("is the one document with 400 KB of documentation, some fifty windows of it, in chat and in documents", () => {
    const documentation = ordinaryMarkdown(400_000);
    for (const settings of ["chat", "document"] as const) expect(isEqual(parseMarkdown(documentation, settings), parseAsOneDocument(documentation, settings))).toBe(true);
  }, timeout);
});
