import type { DocumentParse } from "./documentParse";
import type { MarkdownJob } from "./markdownPipeline";
import { markdownJob, parseMarkdown } from "./markdownPipeline";
import type { ParsedMarkdown, ParseReport } from "./parsedMarkdown";
import { createParseService } from "./parseService";

const tree = (text: string): ParsedMarkdown => ({ kind: "tree", segments: [{ json: text, nodes: 1, characters: text.length, blocks: 1, rows: 0, lines: 0, preformatted: 0 }] });

/**
 * The service with jobs whose texts are "name:blocks" (a block of 100 characters each; "throw" fails), a
 * clock that each block advances by `blockMs`, and the turns it asks for run when the test says.
 */
function service(blockMs = 10) {
  const reports: ParseReport[] = [];
  const turns: (() => void)[] = [];
  const steps: string[] = [];
  let clock = 0;
  const job = (text: string): MarkdownJob => {
    const [name, count] = text.split(":") as [string, string];
    let left = Number(count);
    return {
      step() {
        if (name === "throw") throw new RangeError("too deep");
        steps.push(name);
        clock += blockMs;
        return --left === 0;
      },
      result: () => tree(name),
      remaining: () => left * 100,
    };
  };
  const served = createParseService({ post: (report) => reports.push(report), later: (next) => turns.push(next), now: () => clock }, job);
  let id = 0;
  const ids = new Map<string, number>();
  return {
    reports,
    steps,
    ask(text: string, ahead = false) {
      ids.set(text.split(":")[0]!, ++id);
      served.receive({ kind: "parse", id, text, settings: "chat", ahead });
      return id;
    },
    receive: served.receive,
    id: (name: string) => ids.get(name)!,
    /** Runs the turns asked for until none is left, or `count` of them. */
    run(count = Infinity) {
      for (let turn = 0; turn < count && turns.length > 0; turn++) turns.shift()!();
    },
    answered: () => reports.flatMap((report) => (report.kind === "parsed" ? [report.parsed.kind === "tree" ? report.parsed.segments[0]!.json : `plain ${report.parsed.bound}`] : [])),
  };
}

describe("the markdown worker's service", () => {
  it("says that it is ready before anything else", () => {
    expect(service().reports).toEqual([{ kind: "ready" }]);
  });

  it("answers texts wanted for showing before those prepared ahead, and the shortest first", () => {
    const worker = service();
    worker.ask("ahead:1", true);
    worker.ask("long:5");
    worker.ask("short:2");
    worker.run();
    expect(worker.answered()).toEqual(["short", "long", "ahead"]);
  });

  it("goes on with a shorter text asked while a long one is parsed, after the slice of work under way", () => {
    const worker = service();
    worker.ask("long:40");
    worker.run(1);
    worker.ask("short:1");
    worker.run(1);
    expect(worker.answered()).toEqual(["short"]);
    // Two blocks of 10 ms make the first slice; the short text comes at the next.
    expect(worker.steps).toEqual(["long", "long", "short", "long"]);
    worker.run();
    expect(worker.answered()).toEqual(["short", "long"]);
  });

  it("says which text it works on when that changes, and again at the first block after each second on it", () => {
    const worker = service(300);
    worker.ask("one:10");
    worker.run();
    worker.ask("two:1");
    worker.run();
    // Ten blocks of 300 ms: said at 0, 1,200 and 2,400 ms.
    const working = worker.reports.flatMap((report) => (report.kind === "working" ? [report.id] : []));
    expect(working).toEqual([worker.id("one"), worker.id("one"), worker.id("one"), worker.id("two")]);
  });

  it("drops a withdrawn text it has not begun, saying so, and finishes one it has begun", () => {
    const worker = service();
    worker.ask("begun:3");
    worker.ask("waiting:3");
    worker.run(1);
    worker.receive({ kind: "withdraw", id: worker.id("begun") });
    worker.receive({ kind: "withdraw", id: worker.id("waiting") });
    worker.run();
    expect(worker.reports.filter((report) => report.kind === "dropped")).toEqual([{ kind: "dropped", id: worker.id("waiting") }]);
    expect(worker.answered()).toEqual(["begun"]);
  });

  it("moves a text prepared ahead up once it is wanted for showing", () => {
    const worker = service();
    worker.ask("first:1");
    worker.ask("ahead:1", true);
    worker.ask("later:1");
    worker.receive({ kind: "promote", id: worker.id("ahead") });
    worker.run();
    expect(worker.answered()).toEqual(["first", "ahead", "later"]);
  });

  it("answers a text whose parsing fails as plain, and goes on with the others", () => {
    const worker = service();
    worker.ask("throw:1");
    worker.ask("after:2");
    worker.run();
    expect(worker.answered()).toEqual(["plain null", "after"]);
  });

  // A streaming answer's text asked again, longer (or finished), while the worker still parsed the text before
  // it: the parse it goes on from was busy, so the longer text was parsed from nothing, the whole answer again.
  it("goes on from the parse of a text under way for a longer text that extends it, once that parse is done", () => {
    const reports: ParseReport[] = [];
    const turns: (() => void)[] = [];
    let clock = 0;
    const begun: { text: string; parse: DocumentParse | undefined; handed: number }[] = [];
    const served = createParseService({ post: (report) => reports.push(report), later: (next) => turns.push(next), now: () => (clock += 20) }, (text, settings, options, parse) => {
      const entry = { text, parse, handed: 0 };
      begun.push(entry);
      return markdownJob(text, settings, { ...options, handed: (source) => (entry.handed += source.length) }, parse);
    });
    const streamed = Array.from({ length: 2_000 }, (_, index) => `Paragraph ${index} with **strong** words and a [link](https://example.com/${index}).\n\n`).join("");
    const finished = `${streamed}The **end**.\n`;
    served.receive({ kind: "parse", id: 1, text: streamed, settings: "chat", ahead: false });
    turns.shift()!();
    expect(reports.filter((report) => report.kind === "parsed")).toEqual([]);
    served.receive({ kind: "parse", id: 2, text: finished, settings: "chat", ahead: false });
    while (turns.length > 0) turns.shift()!();

    const parsed = (id: number) => reports.find((report) => report.kind === "parsed" && report.id === id);
    expect(parsed(1)).toEqual({ kind: "parsed", id: 1, parsed: parseMarkdown(streamed, "chat") });
    expect(parsed(2)).toEqual({ kind: "parsed", id: 2, parsed: parseMarkdown(finished, "chat") });
    const [first, last] = [begun.findLast((entry) => entry.text === streamed)!, begun.findLast((entry) => entry.text === finished)!];
    expect(last.parse).toBeDefined();
    expect(last.handed).toBeLessThan(finished.length / 10);
    expect(first.handed).toBeGreaterThan(streamed.length / 2);
  });

  it("answers what the page's pipeline gives", () => {
    const reports: ParseReport[] = [];
    const turns: (() => void)[] = [];
    const served = createParseService({ post: (report) => reports.push(report), later: (next) => turns.push(next), now: () => 0 });
    const text = "# Title\n\nSome **bold** words.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
    served.receive({ kind: "parse", id: 1, text, settings: "chat", ahead: false });
    while (turns.length > 0) turns.shift()!();
    expect(reports.at(-1)).toEqual({ kind: "parsed", id: 1, parsed: parseMarkdown(text, "chat") });
  });
});
