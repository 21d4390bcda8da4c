// Texts drawn at random from lines that move where blocks begin and end, and the comparison of the page's
// parse of a text with the one document it is: shared by the tests that hold the two equal.
import { seeded } from "../../../../foundation/testing/seeded";
import { parseAsOneDocument, parseMarkdown } from "../markdownPipeline";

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

export const shortTexts = texts(20_261_217, 3_000, (random, pick) => joined(random, Array.from({ length: between(random, 2, 13) }, () => pick(boundaryLines))));
const definitionsAfter = (random: () => number) => (random() < 0.5 ? ["", "[a]: /x", "[^n]: note"] : []);
export const longLists = texts(17, 300, (random, pick) => ["Intro", "", ...Array.from({ length: between(random, 3, 40) }, () => pick(itemLines)), "", pick(boundaryLines), pick(boundaryLines), ...definitionsAfter(random)]);
export const longTables = texts(18, 300, (random, pick) => [pick(boundaryLines), "| a | b |", pick(["|---|---|", "| :- | -: |", "|---|"]), ...Array.from({ length: between(random, 3, 40) }, () => pick(rowLines)), pick(boundaryLines), ...definitionsAfter(random)]);

/** The texts that the page's parse, or its parse cut at every line, shows otherwise than the one document. */
export function differing(all: readonly string[], settings: "chat" | "document"): string[] {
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

export const isEqual = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Thousands of parses: minutes on two busy processors, a hang only well past them. */
export const timeout = 900_000;
