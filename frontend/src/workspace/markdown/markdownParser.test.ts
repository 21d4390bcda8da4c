import { createMarkdownCache } from "./markdownCache";
import { createWorkerMarkdownParser, shortTextLength, type ParseWorker } from "./markdownParser";
import type { ParseAnswer, ParsedMarkdown, ParseRequest } from "./parsedMarkdown";

/** A worker that records what it is asked and answers only when the test says so. */
class StandInWorker implements ParseWorker {
  static started: StandInWorker[] = [];
  received: ParseRequest[] = [];
  terminated = false;
  onmessage: ((event: MessageEvent<ParseAnswer>) => void) | null = null;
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
  answer(parsed: ParsedMarkdown = tree(this.received.at(-1)!.text)) {
    this.onmessage?.({ data: { id: this.received.at(-1)!.id, parsed } } as MessageEvent<ParseAnswer>);
  }
}

const tree = (text: string): ParsedMarkdown => ({ kind: "tree", segments: [{ json: JSON.stringify({ type: "root", children: [{ type: "text", value: text }] }), nodes: 2, characters: text.length, blocks: 0, rows: 0, lines: 0, preformatted: 0 }] });
const budgetMs = 2000;

function standInParser() {
  StandInWorker.started = [];
  const parser = createWorkerMarkdownParser({ startWorker: () => new StandInWorker(), budgetMs, cache: createMarkdownCache({ entries: 10, characters: 1_000_000 }) });
  const results: [string, ParsedMarkdown][] = [];
  const ask = (text: string, ahead = false) => parser.request(text, "chat", (parsed) => results.push([text, parsed]), ahead);
  return { parser, results, ask, worker: () => StandInWorker.started.at(-1)! };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the worker's parser", () => {
  it("hands a parsed text to whoever asked and keeps it, so it is not asked of the worker again", () => {
    const { parser, results, ask, worker } = standInParser();
    ask("one");
    expect(worker().received.map((request) => request.text)).toEqual(["one"]);
    expect(parser.known("one", "chat")).toBeUndefined();
    worker().answer();
    expect(results).toEqual([["one", tree("one")]]);
    expect(parser.parsed("one", "chat")).toEqual(tree("one"));
    ask("one");
    expect(results).toHaveLength(2);
    expect(worker().received).toHaveLength(1);
  });

  it("parses one text at a time, texts wanted for showing before those prepared ahead", () => {
    const { ask, worker } = standInParser();
    ask("first");
    ask("ahead", true);
    ask("shown");
    worker().answer();
    worker().answer();
    worker().answer();
    expect(worker().received.map((request) => request.text)).toEqual(["first", "shown", "ahead"]);
  });

  it("shows a text not parsed within its budget as plain text, and stops that worker for a fresh one", () => {
    const { parser, results, ask } = standInParser();
    ask("endless");
    ask("next");
    const stuck = StandInWorker.started[0]!;
    vi.advanceTimersByTime(budgetMs - 1);
    expect(results).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(results).toEqual([["endless", { kind: "plain" }]]);
    expect(stuck.terminated).toBe(true);
    const fresh = StandInWorker.started[1]!;
    expect(fresh.received.map((request) => request.text)).toEqual(["next"]);
    fresh.answer();
    expect(results.at(-1)).toEqual(["next", tree("next")]);
    // A late answer of the stopped worker changes nothing.
    stuck.answer(tree("late"));
    expect(parser.known("endless", "chat")).toEqual({ kind: "plain" });
  });

  it("shows a longer version of a text that ran out of time as plain at once, without trying it again", () => {
    const { parser, results, ask } = standInParser();
    ask("*a*a*a");
    vi.advanceTimersByTime(budgetMs);
    expect(parser.parsed("*a*a*a*a*a", "chat")).toEqual({ kind: "plain" });
    ask("*a*a*a*a*a*a");
    expect(results.at(-1)).toEqual(["*a*a*a*a*a*a", { kind: "plain" }]);
    expect(StandInWorker.started.flatMap((worker) => worker.received)).toHaveLength(1);
  });

  it("shows a text as plain when its worker fails", () => {
    const { results, ask, worker } = standInParser();
    ask("text");
    worker().onerror?.(new Event("error"));
    expect(results).toEqual([["text", { kind: "plain" }]]);
    expect(worker().terminated).toBe(true);
  });

  it("parses short texts beside a long one, in a worker of their own", () => {
    const { results, ask } = standInParser();
    const long = "word ".repeat(shortTextLength);
    ask(long);
    ask("short");
    const [longWorker, shortWorker] = StandInWorker.started;
    expect(longWorker!.received.map((request) => request.text)).toEqual([long]);
    expect(shortWorker!.received.map((request) => request.text)).toEqual(["short"]);
    shortWorker!.answer();
    expect(results).toEqual([["short", tree("short")]]);
  });

  it("never sends a text whose asker withdrew before its turn", () => {
    const { ask, worker } = standInParser();
    ask("first");
    const withdraw = ask("withdrawn");
    ask("last");
    withdraw();
    worker().answer();
    worker().answer();
    expect(worker().received.map((request) => request.text)).toEqual(["first", "last"]);
  });
});
