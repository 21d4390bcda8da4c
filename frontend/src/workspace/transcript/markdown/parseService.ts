// The markdown worker's side: it takes every request as it comes and parses a block at a time, choosing after
// each slice of work the request to go on with, those wanted for showing before those prepared ahead and the
// shortest first, so that a long text never holds up a short one for longer than one of its blocks. It says
// which request it works on, at least every second, so that the page can tell a worker that hangs from one
// that works on a long text.
import type { DocumentParse } from "./documentParse";
import { createParseKeeper, markdownJob, type MarkdownJob, type MarkdownJobOptions } from "./markdownPipeline";
import type { MarkdownSettingsName, ParseReport, ParseRequest } from "./parsedMarkdown";

export interface ParseServiceScope {
  post(report: ParseReport): void;
  /** Runs `next` once the worker has handled the messages that came meanwhile. */
  later(next: () => void): void;
  /** A clock in milliseconds: only how the work is sliced depends on it, never a result. */
  now(): number;
}

interface Job {
  id: number;
  work: MarkdownJob;
  /** The kept parse its work goes on from. */
  parse: DocumentParse | undefined;
  ahead: boolean;
  begun: boolean;
  text: string;
  settings: MarkdownSettingsName;
}

/** About how long the worker works before it looks at new requests. */
const sliceMs = 16;
/** How often the worker says that it works on, while it does. */
const reportEveryMs = 1000;

type StartJob = (text: string, settings: MarkdownSettingsName, options: MarkdownJobOptions, parse?: DocumentParse) => MarkdownJob;

export function createParseService(scope: ParseServiceScope, startJob: StartJob = markdownJob) {
  const jobs = new Map<number, Job>();
  /** The parses of texts last parsed: a text that extends one goes on from its parse. */
  const parses = createParseKeeper();
  let scheduled = false;
  let reported: { id: number; at: number } | null = null;

  /** Whether a job under way parses a text that `job`'s goes on from (a streaming answer's text that grew
   * again, or its finished text): `job` waits for that parse, which would otherwise cost the whole text again. */
  const waits = (job: Job) => {
    if (job.begun) return false;
    for (const other of jobs.values()) {
      const parse = other.work.document;
      if (other.settings === job.settings && parse?.busy && parse.grows(job.text)) return true;
    }
    return false;
  };
  const next = (): Job | undefined => {
    let best: Job | undefined;
    for (const job of jobs.values()) {
      if (waits(job)) continue;
      if (!best || (best.ahead && !job.ahead) || (best.ahead === job.ahead && job.work.remaining() < best.work.remaining())) best = job;
    }
    return best;
  };
  const finish = (job: Job, report: ParseReport) => {
    jobs.delete(job.id);
    scope.post(report);
  };
  const work = () => {
    scheduled = false;
    const started = scope.now();
    do {
      const job = next();
      if (!job) return;
      const now = scope.now();
      if (reported?.id !== job.id || now - reported.at >= reportEveryMs) {
        scope.post({ kind: "working", id: job.id });
        reported = { id: job.id, at: now };
      }
      let done: boolean;
      try {
        if (!job.begun) {
          // What it goes on from is what is kept as it begins: a parse under way then may be done by now.
          const parse = parses.parseFor(job.settings, job.text);
          if (parse !== job.parse) job.work = startJob(job.text, job.settings, {}, (job.parse = parse));
        }
        job.begun = true;
        done = job.work.step();
      } catch {
        // Whatever the chain could not handle (a stack too deep, say) shows as the text it is.
        finish(job, { kind: "parsed", id: job.id, parsed: { kind: "plain", bound: null } });
        continue;
      }
      if (done) {
        parses.keep(job.settings, job.text, job.work.document);
        finish(job, { kind: "parsed", id: job.id, parsed: job.work.result() });
      }
    } while (scope.now() - started < sliceMs);
    schedule();
  };
  function schedule() {
    if (scheduled || jobs.size === 0) return;
    scheduled = true;
    scope.later(work);
  }

  scope.post({ kind: "ready" });
  return {
    receive(request: ParseRequest) {
      if (request.kind === "parse") {
        let work: MarkdownJob;
        const parse = parses.parseFor(request.settings, request.text);
        try {
          work = startJob(request.text, request.settings, {}, parse);
        } catch {
          scope.post({ kind: "parsed", id: request.id, parsed: { kind: "plain", bound: null } });
          return;
        }
        jobs.set(request.id, { id: request.id, work, parse, ahead: request.ahead, begun: false, text: request.text, settings: request.settings });
        schedule();
        return;
      }
      const job = jobs.get(request.id);
      if (!job) return;
      if (request.kind === "promote") {
        job.ahead = false;
      } else if (!job.begun) {
        // Nobody waits for it any more. One begun is finished: its blocks are wanted again soon, as a rule.
        jobs.delete(job.id);
        scope.post({ kind: "dropped", id: job.id });
      }
    },
  };
}
