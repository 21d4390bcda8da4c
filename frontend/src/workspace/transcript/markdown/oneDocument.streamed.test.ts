// @vitest-environment node
// What the bounds count are the blocks the parser reads, and a text streamed in deltas is at each of them, and
// once finished, the one document it is, parsing at its finish only what streaming left.
import { ordinaryMarkdown } from "../../../../e2e/harness/ordinaryMarkdown";
import { seeded } from "../../../foundation/testing/seeded";
import remarkParse from "remark-parse";
import { unified } from "unified";
import { LineStarts } from "./blockStructure";
import { boundedUnits } from "./markdownBounds";
import { markdownJob, parseAsOneDocument, parseMarkdown, type MarkdownJob } from "./markdownPipeline";
import { remarkPlugins } from "./markdownSyntax";
import { isEqual, longLists, longTables, shortTexts, timeout } from "./testing/differentialTexts";

describe("a text parsed as the page parses it", () => {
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
