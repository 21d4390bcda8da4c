// Where the page gets markdown parsed: in a worker, one text at a time, each within a time budget (short
// texts in a worker of their own, so that a long one never holds them up). A text whose parsing does not
// end within it (or fails) is shown as plain text: the worker is stopped, whatever it was doing, and a fresh
// one takes the next text. So no text, however it is built, holds up the page;
// the page only turns finished trees into elements. Results are kept (markdownCache.ts).
import { createMarkdownCache, markdownCacheLimits, type MarkdownCache } from "./markdownCache";
import type { MarkdownSettingsName, ParseAnswer, ParsedMarkdown, ParseRequest } from "./parsedMarkdown";

export interface MarkdownParser {
  /** The text's result when it is kept; nothing is parsed. */
  known(text: string, settings: MarkdownSettingsName): ParsedMarkdown | undefined;
  /** The text's result when it can be had at once: kept, or parsed now by a parser that works in place. */
  parsed(text: string, settings: MarkdownSettingsName): ParsedMarkdown | undefined;
  /**
   * Asks for the text to be parsed and kept; `ready` gets its result once it is known (at once when it is),
   * even where the result is too large to be kept. Texts asked for `ahead` of being shown wait behind the
   * others. Answers the function that withdraws the request while `ready` has not run.
   */
  request(text: string, settings: MarkdownSettingsName, ready: (parsed: ParsedMarkdown) => void, ahead?: boolean): () => void;
}

/** What the parser needs of a worker: the page's `Worker`, or a stand-in. */
export interface ParseWorker {
  postMessage(request: ParseRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<ParseAnswer>) => void) | null;
  onerror: ((event: Event) => void) | null;
}

export interface WorkerParserOptions {
  startWorker(): ParseWorker;
  /** How long one text may take to parse, worker start included. */
  budgetMs: number;
  cache?: MarkdownCache;
}

/** Long enough for a legitimate answer of a megabyte; far shorter than a page frozen long enough to matter. */
export const parseBudgetMs = 2000;

interface Pending {
  text: string;
  settings: MarkdownSettingsName;
  readies: Set<(parsed: ParsedMarkdown) => void>;
  ahead: boolean;
}

const plain: ParsedMarkdown = { kind: "plain" };
/** How many texts that ran out of time are remembered: a text still streaming that extends one is plain at once. */
const rememberedOverruns = 4;

/** Texts up to this long are parsed by a worker of their own, so that a long one never holds them up. */
export const shortTextLength = 16_000;

interface Lane {
  queues: { now: Pending[]; ahead: Pending[] };
  worker: ParseWorker | null;
  inFlight: { request: Pending; id: number; timer: ReturnType<typeof setTimeout> } | null;
}

export function createWorkerMarkdownParser({ startWorker, budgetMs, cache = createMarkdownCache(markdownCacheLimits) }: WorkerParserOptions): MarkdownParser {
  const pending = new Map<MarkdownSettingsName, Map<string, Pending>>();
  // Short texts (most answers, the blocks and groups of a streaming answer) and long ones go to two workers.
  const lanes: Record<"short" | "long", Lane> = {
    short: { queues: { now: [], ahead: [] }, worker: null, inFlight: null },
    long: { queues: { now: [], ahead: [] }, worker: null, inFlight: null },
  };
  const laneOf = (text: string) => (text.length <= shortTextLength ? lanes.short : lanes.long);
  let nextId = 1;
  // Texts whose parsing ran out of time: a text that extends one (the same answer, streamed further) would
  // run out again, so it is plain at once rather than after another budget and another worker.
  const overruns: { text: string; settings: MarkdownSettingsName }[] = [];

  const pendingFor = (text: string, settings: MarkdownSettingsName) => pending.get(settings)?.get(text);
  const forget = (request: Pending) => {
    pending.get(request.settings)?.delete(request.text);
    const { queues } = laneOf(request.text);
    for (const queue of [queues.now, queues.ahead]) {
      const index = queue.indexOf(request);
      if (index >= 0) queue.splice(index, 1);
    }
  };
  const settle = (request: Pending, parsed: ParsedMarkdown) => {
    cache.set(request.text, request.settings, parsed);
    forget(request);
    for (const ready of [...request.readies]) ready(parsed);
  };
  const stopWorker = (lane: Lane) => {
    if (lane.worker) {
      lane.worker.onmessage = null;
      lane.worker.onerror = null;
      lane.worker.terminate();
    }
    lane.worker = null;
  };
  const failInFlight = (lane: Lane, overran: boolean) => {
    if (!lane.inFlight) return;
    const { request, timer } = lane.inFlight;
    clearTimeout(timer);
    lane.inFlight = null;
    stopWorker(lane);
    if (overran) {
      overruns.push({ text: request.text, settings: request.settings });
      if (overruns.length > rememberedOverruns) overruns.shift();
    }
    settle(request, plain);
    pump(lane);
  };
  const ensureWorker = (lane: Lane): ParseWorker => {
    if (lane.worker) return lane.worker;
    const started = startWorker();
    started.onmessage = ({ data }) => {
      if (!lane.inFlight || data.id !== lane.inFlight.id) return;
      const { request, timer } = lane.inFlight;
      clearTimeout(timer);
      lane.inFlight = null;
      settle(request, data.parsed);
      pump(lane);
    };
    // A worker that cannot start, or that died: what it held is shown plain, and the next text gets a new one.
    started.onerror = () => failInFlight(lane, false);
    lane.worker = started;
    return started;
  };
  function pump(lane: Lane) {
    if (lane.inFlight) return;
    const request = lane.queues.now.shift() ?? lane.queues.ahead.shift();
    if (!request) return;
    const id = nextId++;
    const timer = setTimeout(() => failInFlight(lane, true), budgetMs);
    lane.inFlight = { request, id, timer };
    try {
      ensureWorker(lane).postMessage({ id, text: request.text, settings: request.settings });
    } catch {
      failInFlight(lane, false);
    }
  }
  const extendsOverrun = (text: string, settings: MarkdownSettingsName) => overruns.some((overrun) => overrun.settings === settings && text.startsWith(overrun.text));

  const known = (text: string, settings: MarkdownSettingsName) => {
    const kept = cache.get(text, settings);
    if (kept) return kept;
    if (!extendsOverrun(text, settings)) return undefined;
    cache.set(text, settings, plain);
    return plain;
  };

  return {
    known,
    parsed: known,
    request(text, settings, ready, ahead = false) {
      const kept = known(text, settings);
      if (kept) {
        ready(kept);
        return () => {};
      }
      const lane = laneOf(text);
      let request = pendingFor(text, settings);
      if (!request) {
        request = { text, settings, readies: new Set(), ahead };
        let bySettings = pending.get(settings);
        if (!bySettings) pending.set(settings, (bySettings = new Map()));
        bySettings.set(text, request);
        (ahead ? lane.queues.ahead : lane.queues.now).push(request);
      } else if (request.ahead && !ahead && lane.inFlight?.request !== request) {
        // Now wanted for showing: it moves up from behind the texts prepared ahead.
        lane.queues.ahead.splice(lane.queues.ahead.indexOf(request), 1);
        lane.queues.now.push(request);
        request.ahead = false;
      }
      const own = (parsed: ParsedMarkdown) => ready(parsed);
      request.readies.add(own);
      const held = request;
      pump(lane);
      return () => {
        held.readies.delete(own);
        // Nobody waits for it any more: a text still queued is dropped (one being parsed is kept when done).
        if (held.readies.size === 0 && lane.inFlight?.request !== held) forget(held);
      };
    },
  };
}

let installed: MarkdownParser | null = null;

function startMarkdownWorker(): ParseWorker {
  return new Worker(new URL("./markdownWorker.ts", import.meta.url), { type: "module", name: "markdown" }) as unknown as ParseWorker;
}

/** The page's parser: the one installed, else one backed by the markdown worker. */
export function markdownParser(): MarkdownParser {
  installed ??= createWorkerMarkdownParser({ startWorker: startMarkdownWorker, budgetMs: parseBudgetMs });
  return installed;
}

/** Puts `parser` in place of the page's (tests parse in place, where there are no workers); none restores it. */
export function installMarkdownParser(parser: MarkdownParser | null): void {
  installed = parser;
}
