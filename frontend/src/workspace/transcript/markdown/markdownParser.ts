// Where the page gets markdown parsed: in a worker (markdownWorker.ts), which takes every request at once and
// parses a block at a time, the texts wanted for showing first and the shortest first. What a text looks like
// depends on the text alone: bounds counted from it (markdownBounds.ts) decide whether it is shown plain, and
// within them it is formatted however long the parse takes. The only clock is a watchdog for a worker that
// hangs, a fault: it counts the time the worker spends on one piece of parsing, from the worker's own reports,
// never its start or the requests waiting. Results are kept (markdownCache.ts), except what the watchdog or a
// dead worker gave, which is no answer about the text.
import { loadMathFonts } from "./mathFonts";
import { createMarkdownCache, markdownCacheLimits, type MarkdownCache } from "./markdownCache";
import type { MarkdownSettingsName, ParsedMarkdown, ParseReport, ParseRequest } from "./parsedMarkdown";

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
  onmessage: ((event: MessageEvent<ParseReport>) => void) | null;
  onerror: ((event: Event) => void) | null;
}

export interface WorkerParserOptions {
  startWorker(): ParseWorker;
  /** How long the worker may go on one piece of parsing before it is taken to hang. */
  hangMs: number;
  cache?: MarkdownCache;
  /** Where a fault is told. */
  log?(message: string): void;
}

/**
 * Far longer than any one piece of parsing that the bounds let through takes on a starved two-core machine:
 * the dearest, a paragraph of two million characters, takes some ten seconds on a quiet core. Until then
 * the text's words show as they are, as while any text is parsed.
 */
export const hangMs = 300_000;

interface Pending {
  id: number;
  text: string;
  settings: MarkdownSettingsName;
  readies: Set<(parsed: ParsedMarkdown) => void>;
  ahead: boolean;
}

/** What a text shows when the worker hung on it or died: no answer about the text, so it is never kept. */
const failed: ParsedMarkdown = { kind: "plain", bound: null };

/** A parser backed by a worker, which can be started before the first text. */
export interface WorkerMarkdownParser extends MarkdownParser {
  /** Starts the worker, if it is not running, with a short sample to parse: its script is loaded and
   * compiled, and its parsing paths warmed, before the first text is asked for. */
  start(): void;
}

/**
 * What answers hold most (a heading, emphasis, a list, a table, code, inline and display math), parsed as
 * the worker starts: the first parse of each kind of block compiles the code for it, which would otherwise
 * delay the first answers a user opens.
 */
export const warmUpMarkdown = [
  "## Sample",
  "",
  "Some *emphasis*, **strong** text, `code`, a [link](https://example.com) and $x^2 + y_1$.",
  "",
  "- one",
  "- two",
  "",
  "| a | b |",
  "|---|---|",
  "| 1 | 2 |",
  "",
  "```ts",
  "const total = 1 + 2;",
  "```",
  "",
  "$$",
  "\\int_0^1 t\\,dt = \\frac{1}{2}",
  "$$",
].join("\n");

export function createWorkerMarkdownParser({ startWorker, hangMs: hangLimit, cache = createMarkdownCache(markdownCacheLimits), log = console.error }: WorkerParserOptions): WorkerMarkdownParser {
  // Requests the worker holds, by id; those still wanted, by settings and text.
  const sent = new Map<number, Pending>();
  const wanted = new Map<MarkdownSettingsName, Map<string, Pending>>();
  let nextId = 1;
  let worker: ParseWorker | null = null;
  let ready = false;
  /** The request the worker last said it works on. */
  let working: number | null = null;
  let watchdog: ReturnType<typeof setTimeout> | null = null;

  /** The last result too large for the cache: shown, and held until another takes its place, so that what
   * asked for it shows it rather than asking for it again. */
  let oversized: { text: string; settings: MarkdownSettingsName; parsed: ParsedMarkdown } | null = null;

  const wantedFor = (text: string, settings: MarkdownSettingsName) => wanted.get(settings)?.get(text);
  const unwant = (request: Pending) => {
    const bySettings = wanted.get(request.settings);
    if (bySettings?.get(request.text) === request) bySettings.delete(request.text);
  };
  const settle = (request: Pending, parsed: ParsedMarkdown, keep: boolean) => {
    sent.delete(request.id);
    unwant(request);
    if (keep) {
      cache.set(request.text, request.settings, parsed);
      if (!cache.has(request.text, request.settings)) oversized = { text: request.text, settings: request.settings, parsed };
    }
    for (const ready of [...request.readies]) ready(parsed);
  };
  const stopWatchdog = () => {
    if (watchdog !== null) clearTimeout(watchdog);
    watchdog = null;
  };
  // Counts from the worker's last report while it holds requests; its start and an idle worker count for nothing.
  const armWatchdog = () => {
    stopWatchdog();
    if (ready && sent.size > 0) watchdog = setTimeout(hung, hangLimit);
  };
  const post = (request: ParseRequest) => {
    try {
      ensureWorker().postMessage(request);
    } catch {
      lost("the markdown worker could not be reached");
    }
  };
  const send = (request: Pending) => {
    sent.set(request.id, request);
    post({ kind: "parse", id: request.id, text: request.text, settings: request.settings, ahead: request.ahead });
    if (watchdog === null) armWatchdog();
  };
  const resend = (request: Pending) => {
    request.id = nextId++;
    send(request);
  };
  const stopWorker = () => {
    stopWatchdog();
    if (worker) {
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
    }
    worker = null;
    ready = false;
    working = null;
  };
  /**
   * The worker is gone (it hung, or died): the request it was working on shows plain, unkept; the others are
   * asked of a fresh worker. A worker that never started fails what it held.
   */
  function lost(reason: string) {
    const culprit = ready ? working : null;
    const held = [...sent.values()];
    stopWorker();
    sent.clear();
    log(`Markdown parsing: ${reason}; ${culprit === null ? "every text it held" : "the text it was parsing"} is shown as plain text.`);
    for (const request of held) {
      if (culprit === null || request.id === culprit) settle(request, failed, false);
      else if (request.readies.size > 0) resend(request);
      else unwant(request);
    }
  }
  function hung() {
    watchdog = null;
    lost(`the worker spent more than ${hangLimit} ms on one piece of parsing`);
  }
  function ensureWorker(): ParseWorker {
    if (worker) return worker;
    const started = startWorker();
    started.onmessage = ({ data }) => {
      if (data.kind === "ready") {
        ready = true;
      } else if (data.kind === "working") {
        working = data.id;
      } else {
        const request = sent.get(data.id);
        if (request && data.kind === "parsed") {
          settle(request, data.parsed, true);
        } else if (request) {
          // Dropped before it was begun; asked for again meanwhile, it is sent again.
          sent.delete(request.id);
          if (request.readies.size > 0) resend(request);
          else unwant(request);
        }
      }
      armWatchdog();
    };
    started.onerror = () => lost("the worker failed");
    worker = started;
    return started;
  }

  const known = (text: string, settings: MarkdownSettingsName) => cache.get(text, settings) ?? (oversized?.settings === settings && oversized.text === text ? oversized.parsed : undefined);

  return {
    known,
    parsed: known,
    start() {
      // Behind any text asked for meanwhile; its result is kept like any other.
      if (!worker && !known(warmUpMarkdown, "chat")) send({ id: nextId++, text: warmUpMarkdown, settings: "chat", readies: new Set(), ahead: true });
    },
    request(text, settings, ready, ahead = false) {
      const kept = known(text, settings);
      if (kept) {
        ready(kept);
        return () => {};
      }
      let request = wantedFor(text, settings);
      if (!request) {
        request = { id: nextId++, text, settings, readies: new Set(), ahead };
        let bySettings = wanted.get(settings);
        if (!bySettings) wanted.set(settings, (bySettings = new Map()));
        bySettings.set(text, request);
        send(request);
      } else if (request.ahead && !ahead) {
        // Now wanted for showing: it moves up from behind the texts prepared ahead.
        request.ahead = false;
        post({ kind: "promote", id: request.id });
      }
      const own = (parsed: ParsedMarkdown) => ready(parsed);
      request.readies.add(own);
      const held = request;
      return () => {
        held.readies.delete(own);
        // Nobody waits for it any more: the worker drops it unless it has begun it (a result then is kept).
        if (held.readies.size === 0 && sent.get(held.id) === held) post({ kind: "withdraw", id: held.id });
      };
    },
  };
}

let installed: MarkdownParser | null = null;

function startMarkdownWorker(): ParseWorker {
  loadMathFonts();
  return new Worker(new URL("./markdownWorker.ts", import.meta.url), { type: "module", name: "markdown" }) as unknown as ParseWorker;
}

const pageParser = () => createWorkerMarkdownParser({ startWorker: startMarkdownWorker, hangMs });

/** The page's parser: the one installed, else one backed by the markdown worker. */
export function markdownParser(): MarkdownParser {
  installed ??= pageParser();
  return installed;
}

/**
 * Starts the page's markdown worker before any text is asked of it, so that the first answers a user opens
 * wait for their own parsing only, not for the worker's start. Nothing once a parser is in use or installed:
 * it has started, or starts, with its first text.
 */
export function startMarkdownParsing(): void {
  if (installed) return;
  const parser = pageParser();
  installed = parser;
  parser.start();
}

/** Puts `parser` in place of the page's (tests parse in place, where there are no workers); none restores it. */
export function installMarkdownParser(parser: MarkdownParser | null): void {
  installed = parser;
}
