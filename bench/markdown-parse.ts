// How the markdown pipeline's time grows with the text: ordinary documentation (the README files of the
// frontend's packages, frontend/e2e/harness/ordinaryMarkdown.ts) of 100 KB, 300 KB and 1 MB parsed as the
// markdown worker parses it, each from nothing, in rounds that alternate the sizes. Beside it, what one
// block costs at each bound of what is formatted (markdownBounds.ts): for each bound, the dearest of the
// shapes that bound counts, at its limit, and a block of ordinary prose of the same length. Node with the
// packages' production builds, as the page's worker runs them. Prints the samples as `F13 {json}` and
// `F13b {json}`, never fails on them.
//   cd frontend && npm run bench:parse
import { ordinaryMarkdown } from "../frontend/e2e/harness/ordinaryMarkdown";
import { markdownLimits, type MarkdownBound } from "../frontend/src/workspace/transcript/markdown/markdownBounds";
import { scanWidths } from "../frontend/src/workspace/transcript/markdown/blockStructure";
import { parseMarkdown } from "../frontend/src/workspace/transcript/markdown/markdownPipeline";

const rounds = Number(process.env.QM_BENCH_ROUNDS ?? 7);
const sizes = { "100K": 100_000, "300K": 300_000, "1M": 1_000_000 } as const;
type Size = keyof typeof sizes;

const times = (count: number, piece: (index: number) => string) => Array.from({ length: count }, (_, index) => piece(index)).join("");

/** For each bound, blocks that reach its limit exactly, in the shapes whose parse costs most for what is counted. */
const boundShapes: Record<Exclude<MarkdownBound, "length">, Record<string, (limit: number) => string>> = {
  delimiters: {
    "emphasis marks that match": (limit) => `Words ${"*a".repeat(limit)}`,
    "closing marks with nothing to match": (limit) => "a* ".repeat(limit),
    "strikethrough marks": (limit) => "~~a".repeat(limit),
    "links, three marks each": (limit) => "[a](b) ".repeat(Math.floor(limit / 3)),
    "brackets alone, two marks each": (limit) => "a] ".repeat(limit / 2),
    "code spans": (limit) => times(limit, (index) => `\`x_${index}\` `),
    "escapes": (limit) => "\\*a ".repeat(limit),
    "entities and tags": (limit) => "&amp; <b>".repeat(limit / 2),
    "names joined by underscores": (limit) => times(limit, (index) => `MY_VAR_${index}, `),
  },
  // An item's first line counts as three.
  lines: {
    "lines of a paragraph": (limit) => times(limit, (index) => `line ${index} of a paragraph\n`),
    "lines of a quote": (limit) => times(limit, (index) => `> line ${index} of a quote\n`),
    "a list in a quote": (limit) => times(Math.floor(limit / 3), (index) => `> - item ${index}\n`),
    "a list within a list in a quote": (limit) => times(Math.floor(limit / 6), (index) => `> - item ${index}\n>   - within ${index}\n`),
    "a loose list with lists within": (limit) => times(Math.floor(limit / 6), (index) => `- item ${index}\n  - within ${index}\n\n`),
  },
  table: {
    // A long table is parsed sixteen rows at a time: a block of that many rows is what is parsed at once.
    "a table of sixteen rows": (limit) => `|${" head |".repeat(limit)}\n|${"---|".repeat(limit)}\n${times(16, (row) => `|${` cell ${row} |`.repeat(limit)}\n`)}`,
  },
  math: {
    "formulas in a paragraph": (limit) => times(limit, (index) => `$x_{${index}}^2$ `),
  },
};

/** Ordinary prose of `length` characters as one paragraph, its lines wrapped by hand as documentation's are. */
function ordinaryParagraph(length: number): string {
  const words = ordinaryMarkdown(Math.max(20_000, length * 3))
    .split("\n")
    .filter((line) => /^[A-Za-z]/.test(line))
    .join(" ")
    .split(/\s+/);
  const lines: string[] = [];
  let line = "";
  let size = 0;
  for (let index = 0; size < length; index = (index + 1) % words.length) {
    line = line ? `${line} ${words[index]}` : words[index]!;
    if (line.length >= 80) {
      lines.push(line);
      size += line.length + 1;
      line = "";
    }
  }
  return lines.join("\n").slice(0, length);
}

/** A long table of realistic rows: words, strong text, code and a link in each. */
const tableOf = (rows: number) => `| name | value | note |\n|---|---|---|\n${times(rows, (row) => `| row ${row} | **${row * 7}** | a note with \`code\` and [a link](https://example.com/${row}) |\n`)}`;

/** An e-mail thread quoted eight deep: each message of it quotes the one before one level deeper. */
function emailThread(length: number): string {
  const messages: string[] = [];
  for (let size = 0, message = 0; size < length; message++) {
    const quote = "> ".repeat(message % 9);
    const text = `${quote}On Monday, ${message % 2 ? "Alex" : "Sam"} wrote about item ${message}:\n${quote}\n${quote}Thanks for the *update*. I looked at the numbers and they seem right\n${quote}to me, but the second table needs another look before Friday.\n${quote}\n`;
    messages.push(text);
    size += text.length;
  }
  return messages.join("");
}

/** Text of a shape at about `length` characters, ended at a line's end. */
function sized(make: (count: number) => string, length: number): string {
  let count = 16;
  while (make(count).length < length) count *= 2;
  const text = make(count).slice(0, length);
  return text.slice(0, text.lastIndexOf("\n") + 1);
}

/** The shapes whose parse grew faster than their length: beside documentation, at 100 KB and 1 MB. */
const grownShapes: Record<string, (length: number) => string> = {
  tables: (length) => sized(tableOf, length),
  "a quoted e-mail reply": (length) => emailThread(length),
};

/** Shapes that no parse may take in whole, however long: each parsed a window at a time. */
const windowedShapes: Record<string, string> = {
  documentation: ordinaryMarkdown(300_000),
  "a table right under a paragraph line": `Intro\n${tableOf(3_000)}`,
  "fenced code and one-line quotes that touch": times(8_000, (block) => (block % 2 ? "```\ncode\n```\n" : `> quote ${block}\n`)),
  "paragraphs whose first lines are indented by a blank": times(8_000, (paragraph) => ` paragraph ${paragraph}\nof two lines\n\n`),
  "a quote thirty deep of paragraphs": times(1_999, (line) => `${"> ".repeat(30)}line ${line} of a deep quote\n${"> ".repeat(30)}\n`),
  "a quoted e-mail reply": emailThread(300_000),
};

/** The median time of parsing `text` as one block, from nothing, over the rounds. */
function blockSamples(text: string): number[] {
  const samples: number[] = [];
  for (let round = 0; round < rounds; round++) {
    const started = performance.now();
    const parsed = parseMarkdown(text, "chat");
    samples.push(performance.now() - started);
    if (parsed.kind !== "tree" || parsed.segments.some((segment) => segment.plain)) throw new Error(`a block at its bound was not formatted: ${text.slice(0, 80)}`);
  }
  return samples;
}

const median = (samples: number[]) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)]!;

describe("markdown parsing", () => {
  it("prints the figures", () => {
    const texts = Object.fromEntries(Object.entries(sizes).map(([size, length]) => [size, ordinaryMarkdown(length)])) as Record<Size, string>;
    const order = Object.keys(sizes) as Size[];
    const samples = Object.fromEntries(order.map((size) => [size, [] as number[]])) as Record<Size, number[]>;
    // The chain's code is compiled once, as in a worker that has parsed a text before.
    parseMarkdown(texts["100K"], "chat");
    for (let round = 0; round < rounds; round++) {
      for (const size of round % 2 ? [...order].reverse() : order) {
        const started = performance.now();
        const parsed = parseMarkdown(texts[size], "chat");
        samples[size].push(performance.now() - started);
        if (parsed.kind !== "tree") throw new Error(`${size} of documentation was not formatted: ${JSON.stringify(parsed)}`);
      }
    }
    const characters = Object.fromEntries(order.map((size) => [size, texts[size].length]));
    console.log(`F13 ${JSON.stringify({ ...samples, characters })}`);
  });

  it("prints what tables and a quoted e-mail reply cost beside documentation, and the largest single parse of each shape", () => {
    const texts: Record<string, Record<string, string>> = { documentation: { "100K": ordinaryMarkdown(100_000), "1M": ordinaryMarkdown(1_000_000) } };
    for (const [shape, make] of Object.entries(grownShapes)) texts[shape] = { "100K": make(100_000), "1M": make(1_000_000) };
    const samples: Record<string, Record<string, number[]>> = {};
    for (const shape of Object.keys(texts)) samples[shape] = { "100K": [], "1M": [] };
    parseMarkdown(texts.tables!["100K"]!, "chat");
    for (let round = 0; round < rounds; round++) {
      for (const shape of round % 2 ? Object.keys(texts).reverse() : Object.keys(texts)) {
        for (const size of ["100K", "1M"]) {
          const started = performance.now();
          const parsed = parseMarkdown(texts[shape]![size]!, "chat");
          samples[shape]![size]!.push(performance.now() - started);
          if (parsed.kind !== "tree" || parsed.segments.some((segment) => segment.plain)) throw new Error(`${size} of ${shape} was not formatted`);
        }
      }
    }
    const largest: Record<string, number> = {};
    for (const [shape, text] of Object.entries(windowedShapes)) {
      let most = 0;
      parseMarkdown(text, "chat", { handed: (source) => (most = Math.max(most, source.length)) });
      largest[shape] = most;
    }
    console.log(`F13c ${JSON.stringify({ samples, largest, window: scanWidths.width })}`);
  });

  it("prints what one block costs at each bound", () => {
    const figures: Record<string, { limit: number; shape: string; characters: number; samples: number[]; ordinary: number[]; shapes: Record<string, number> }> = {};
    for (const [bound, shapes] of Object.entries(boundShapes) as [keyof typeof boundShapes, Record<string, (limit: number) => string>][]) {
      const limit = markdownLimits[bound];
      const measured = Object.entries(shapes).map(([shape, make]) => {
        const text = make(limit);
        blockSamples(text);
        return { shape, text, samples: blockSamples(text) };
      });
      const dearest = measured.reduce((most, next) => (median(next.samples) > median(most.samples) ? next : most));
      const ordinary = ordinaryParagraph(dearest.text.length);
      blockSamples(ordinary);
      figures[bound] = {
        limit,
        shape: dearest.shape,
        characters: dearest.text.length,
        samples: dearest.samples,
        ordinary: blockSamples(ordinary),
        shapes: Object.fromEntries(measured.map(({ shape, samples }) => [shape, Math.round(median(samples))])),
      };
    }
    console.log(`F13b ${JSON.stringify(figures)}`);
  });
});
