import { act, render } from "@testing-library/react";
import { createMarkdownCache } from "./markdownCache";
import { MarkdownContent } from "./MarkdownContent";
import { createWorkerMarkdownParser, installMarkdownParser, markdownParser, startMarkdownParsing, warmUpMarkdown, type ParseWorker } from "./markdownParser";
import { createInlineMarkdownParser } from "./inlineMarkdownParser";
import { parseMarkdown } from "./markdownPipeline";
import type { ParsedMarkdown, ParseReport, ParseRequest } from "./parsedMarkdown";

type Parse = Extract<ParseRequest, { kind: "parse" }>;

/** A worker that records what it is asked and reports only when the test says so. */
class StandInWorker implements ParseWorker {
  static started: StandInWorker[] = [];
  received: ParseRequest[] = [];
  terminated = false;
  onmessage: ((event: MessageEvent<ParseReport>) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  constructor() {
    StandInWorker.started.push(this);
  }
  postMessage(request: ParseRequest) {
    this.received.push(request);
  }
  terminate() {
    this.terminated = true;
  }
  report(report: ParseReport) {
    this.onmessage?.({ data: report } as MessageEvent<ParseReport>);
  }
  parses(): Parse[] {
    return this.received.filter((request): request is Parse => request.kind === "parse");
  }
  /** Answers the last text it was asked for, or the one given. */
  answer(text = this.parses().at(-1)!.text, parsed: ParsedMarkdown = tree(text)) {
    this.report({ kind: "parsed", id: this.parses().findLast((request) => request.text === text)!.id, parsed });
  }
}

const tree = (text: string): ParsedMarkdown => ({ kind: "tree", segments: [{ json: JSON.stringify({ type: "root", children: [{ type: "text", value: text }] }), nodes: 2, characters: text.length, blocks: 0, rows: 0, lines: 0, preformatted: 0 }] });
const hangMs = 60_000;
const failed: ParsedMarkdown = { kind: "plain", bound: null };

function standInParser() {
  StandInWorker.started = [];
  const log = vi.fn();
  const parser = createWorkerMarkdownParser({ startWorker: () => new StandInWorker(), hangMs, cache: createMarkdownCache({ entries: 10, characters: 1_000_000 }), log });
  const results: [string, ParsedMarkdown][] = [];
  const ask = (text: string, ahead = false) => parser.request(text, "chat", (parsed) => results.push([text, parsed]), ahead);
  return { parser, results, ask, log, worker: () => StandInWorker.started.at(-1)! };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the worker's parser", () => {
  it("hands a parsed text to whoever asked and keeps it, so it is not asked of the worker again", () => {
    const { parser, results, ask, worker } = standInParser();
    ask("one");
    worker().report({ kind: "ready" });
    expect(worker().parses().map((request) => request.text)).toEqual(["one"]);
    expect(parser.known("one", "chat")).toBeUndefined();
    worker().answer();
    expect(results).toEqual([["one", tree("one")]]);
    expect(parser.parsed("one", "chat")).toEqual(tree("one"));
    ask("one");
    expect(results).toHaveLength(2);
    expect(worker().parses()).toHaveLength(1);
  });

  it("sends each text at once, once, marking those prepared ahead, and moves one up when it is wanted for showing", () => {
    const { ask, worker } = standInParser();
    ask("first");
    ask("ahead", true);
    ask("first");
    ask("ahead");
    expect(worker().received.map((request) => (request.kind === "parse" ? [request.kind, request.text, request.ahead] : [request.kind]))).toEqual([
      ["parse", "first", false],
      ["parse", "ahead", true],
      ["promote"],
    ]);
  });

  it("counts nothing against a worker that starts slowly, nor texts waiting behind others while it reports its work", () => {
    const { results, ask, worker, log } = standInParser();
    ask("first");
    ask("second");
    vi.advanceTimersByTime(10 * hangMs);
    worker().report({ kind: "ready" });
    const [first, second] = worker().parses();
    for (let second = 0; second < (5 * hangMs) / 1000; second++) {
      worker().report({ kind: "working", id: first!.id });
      vi.advanceTimersByTime(1000);
    }
    worker().answer("first");
    vi.advanceTimersByTime(hangMs - 1);
    worker().report({ kind: "working", id: second!.id });
    vi.advanceTimersByTime(hangMs - 1);
    worker().answer("second");
    expect(results).toEqual([
      ["first", tree("first")],
      ["second", tree("second")],
    ]);
    expect(worker().terminated).toBe(false);
    expect(log).not.toHaveBeenCalled();
  });

  it("takes a worker silent on one piece of parsing for its limit to hang: that text shows plain, unkept, the others go to a fresh worker", () => {
    const { parser, results, ask, worker, log } = standInParser();
    ask("Sure");
    ask("other");
    const stuck = worker();
    stuck.report({ kind: "ready" });
    stuck.report({ kind: "working", id: stuck.parses()[0]!.id });
    vi.advanceTimersByTime(hangMs - 1);
    expect(results).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(results).toEqual([["Sure", failed]]);
    expect(log).toHaveBeenCalledTimes(1);
    expect(stuck.terminated).toBe(true);
    expect(parser.known("Sure", "chat")).toBeUndefined();
    const fresh = worker();
    expect(fresh).not.toBe(stuck);
    expect(fresh.parses().map((request) => request.text)).toEqual(["other"]);
    // Neither the text itself nor a text beginning with it is taken to hang again: both are parsed.
    ask("Sure! Here it is.");
    ask("Sure");
    expect(fresh.parses().map((request) => request.text)).toEqual(["other", "Sure! Here it is.", "Sure"]);
    fresh.report({ kind: "ready" });
    fresh.answer("Sure! Here it is.");
    expect(results.at(-1)).toEqual(["Sure! Here it is.", tree("Sure! Here it is.")]);
    // A late answer of the stopped worker changes nothing.
    stuck.answer("Sure", tree("late"));
    expect(parser.known("Sure", "chat")).toBeUndefined();
  });

  it.each([
    ["before it started", false, ["one", "two"]],
    ["while it parsed one of its texts", true, ["one"]],
  ])("shows as plain, unkept, what a worker that failed %s was parsing, and asks a fresh worker for the rest", (_, started, lost) => {
    const { parser, results, ask, worker, log } = standInParser();
    ask("one");
    ask("two");
    const dead = worker();
    if (started) {
      dead.report({ kind: "ready" });
      dead.report({ kind: "working", id: dead.parses()[0]!.id });
    }
    dead.onerror?.(new Event("error"));
    expect(results).toEqual(lost.map((text) => [text, failed]));
    expect(lost.map((text) => parser.known(text, "chat"))).toEqual(lost.map(() => undefined));
    expect(dead.terminated).toBe(true);
    expect(log).toHaveBeenCalledTimes(1);
    ask("three");
    expect(worker()).not.toBe(dead);
    expect(worker().parses().map((request) => request.text)).toEqual([...(started ? ["two"] : []), "three"]);
  });

  it("withdraws a text nobody waits for any more, and sends it again when it is wanted once the worker dropped it", () => {
    const { results, ask, worker } = standInParser();
    const withdraw = ask("withdrawn");
    withdraw();
    const [sent] = worker().parses();
    expect(worker().received.at(-1)).toEqual({ kind: "withdraw", id: sent!.id });
    ask("withdrawn");
    worker().report({ kind: "dropped", id: sent!.id });
    expect(worker().parses().map((request) => request.text)).toEqual(["withdrawn", "withdrawn"]);
    worker().answer();
    expect(results).toEqual([["withdrawn", tree("withdrawn")]]);
  });

  it("holds the last result too large to keep, so that a finished answer shows it and asks for it no more", () => {
    StandInWorker.started = [];
    const parser = createWorkerMarkdownParser({ startWorker: () => new StandInWorker(), hangMs, cache: createMarkdownCache({ entries: 10, characters: 100 }), log: vi.fn() });
    installMarkdownParser(parser);
    const answer = `A **long** answer${" that goes on".repeat(10)}.`;
    const { container, rerender, unmount } = render(<MarkdownContent content={answer} streaming />);
    rerender(<MarkdownContent content={answer} />);
    const worker = StandInWorker.started.at(-1)!;
    act(() => worker.report({ kind: "ready" }));
    act(() => worker.answer(answer, parseMarkdown(answer, "chat")));
    expect(container.querySelector(".message-markdown")).not.toHaveAttribute("aria-busy");
    expect(container.querySelector("strong")).toHaveTextContent("long");
    unmount();
    // Shown again, as a transcript shows a message scrolled back into view.
    const again = render(<MarkdownContent content={answer} />);
    expect(again.container.querySelector("strong")).toHaveTextContent("long");
    expect(worker.parses().filter((request) => request.text === answer)).toHaveLength(1);
    again.unmount();
    installMarkdownParser(createInlineMarkdownParser());
  });

  it("keeps the result of a withdrawn text that the worker had begun", () => {
    const { parser, ask, worker } = standInParser();
    ask("begun")();
    worker().answer();
    expect(parser.known("begun", "chat")).toEqual(tree("begun"));
  });
});

/** A worker that parses each text with the page's own pipeline, answering `answerMs` after it is asked, once
 * it has started `startMs` after it was made. */
function slowWorker(startMs: number, answerMs: number): ParseWorker & { asked: string[] } {
  let ready = false;
  const waiting: Parse[] = [];
  const worker: ParseWorker & { asked: string[] } = {
    asked: [],
    onmessage: null,
    onerror: null,
    terminate() {},
    postMessage(request) {
      if (request.kind !== "parse") return;
      worker.asked.push(request.text);
      if (ready) answerLater(request);
      else waiting.push(request);
    },
  };
  const report = (data: ParseReport) => worker.onmessage?.({ data } as MessageEvent<ParseReport>);
  const answerLater = (request: Parse) => {
    report({ kind: "working", id: request.id });
    setTimeout(() => report({ kind: "parsed", id: request.id, parsed: parseMarkdown(request.text, request.settings) }), answerMs);
  };
  setTimeout(() => {
    ready = true;
    report({ kind: "ready" });
    waiting.splice(0).forEach(answerLater);
  }, startMs);
  return worker;
}

describe("the page's parser", () => {
  afterEach(() => {
    installMarkdownParser(createInlineMarkdownParser());
    vi.unstubAllGlobals();
    delete (document as { fonts?: unknown }).fonts;
  });

  it("asks for the everyday math faces as it starts its worker, so they load while the first texts are parsed", async () => {
    const load = vi.fn((face: string) => (face.includes("KaTeX_Size2") ? Promise.reject(new Error("no such face")) : Promise.resolve([])));
    Object.defineProperty(document, "fonts", { configurable: true, value: { load } });
    vi.stubGlobal("Worker", StandInWorker);
    StandInWorker.started = [];
    installMarkdownParser(null);
    const parser = markdownParser();
    // A page that shows no markdown loads no faces.
    expect(load).not.toHaveBeenCalled();
    parser.request("The bound $S_k \\le 1$ holds.", "chat", () => {});
    expect(StandInWorker.started).toHaveLength(1);
    expect(load.mock.calls.map(([face]) => face)).toEqual(["1em KaTeX_Main", "italic 1em KaTeX_Math", "1em KaTeX_Size1", "1em KaTeX_Size2"]);
    // A face that cannot be loaded leaves its formulas to the fallback, and nothing unhandled behind.
    await Promise.resolve();
    parser.request("Another text", "chat", () => {});
    expect(load).toHaveBeenCalledTimes(4);
  });

  it("starts its worker before the first text with a sample behind any text, and the first text goes to that worker", () => {
    vi.stubGlobal("Worker", StandInWorker);
    StandInWorker.started = [];
    installMarkdownParser(createInlineMarkdownParser());
    // A parser in place of the page's starts no worker.
    startMarkdownParsing();
    expect(StandInWorker.started).toHaveLength(0);

    installMarkdownParser(null);
    startMarkdownParsing();
    expect(StandInWorker.started).toHaveLength(1);
    const worker = StandInWorker.started[0]!;
    const parser = markdownParser();
    parser.request("The first answer.", "chat", () => {});
    startMarkdownParsing();
    expect(StandInWorker.started).toHaveLength(1);
    expect(worker.parses().map((request) => [request.text, request.ahead])).toEqual([
      [warmUpMarkdown, true],
      ["The first answer.", false],
    ]);
    worker.report({ kind: "ready" });
    worker.answer(warmUpMarkdown);
    expect(parser.known(warmUpMarkdown, "chat")).toEqual(tree(warmUpMarkdown));
    // The sample goes through the paths answers take: formatted, not shown plain for a bound.
    expect(parseMarkdown(warmUpMarkdown, "chat").kind).toBe("tree");
  });
});

describe("an answer parsed by a slow worker", () => {
  afterAll(() => installMarkdownParser(createInlineMarkdownParser()));

  it.each([
    ["that answers only after 5 s", 0, 5_000],
    ["that takes ten minutes to start", 600_000, 200],
  ])("shows its words at once and formatted once a worker %s answers, never the plain note; a later answer with the same start is parsed too", (_, startMs, answerMs) => {
    let worker: ReturnType<typeof slowWorker> | undefined;
    installMarkdownParser(createWorkerMarkdownParser({ startWorker: () => (worker = slowWorker(startMs, answerMs)), hangMs: 120_000, log: vi.fn() }));
    const note = () => "Shown as plain text.";
    const { container, rerender } = render(<MarkdownContent content="Sure, **here** it is." plainNote={note} />);
    const plainNote = () => container.querySelector(".markdown-plain-note");
    expect(container.querySelector(".message-markdown-pending")).toHaveTextContent("Sure, **here** it is.");
    for (let waited = 0; waited < startMs + answerMs; waited += 1000) {
      expect(plainNote()).toBeNull();
      act(() => vi.advanceTimersByTime(Math.min(1000, startMs + answerMs - waited)));
    }
    expect(container.querySelector("strong")).toHaveTextContent("here");
    expect(plainNote()).toBeNull();

    rerender(<MarkdownContent content="Sure, **here** it is. And **more**." plainNote={note} />);
    expect(worker!.asked).toEqual(["Sure, **here** it is.", "Sure, **here** it is. And **more**."]);
    expect(plainNote()).toBeNull();
    act(() => vi.advanceTimersByTime(answerMs));
    expect([...container.querySelectorAll("strong")].map((element) => element.textContent)).toEqual(["here", "more"]);
    expect(plainNote()).toBeNull();
  });
});
