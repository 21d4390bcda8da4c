// A parser that works in place, on the calling thread, with no time budget: for tests, which have no
// workers, and which see exactly what the worker would answer, a text that extends one parsed before going
// on from its parse as the worker's does.
import { createMarkdownCache, markdownCacheLimits } from "./markdownCache";
import type { MarkdownParser } from "./markdownParser";
import { createParseKeeper, markdownJob, type MarkdownJobOptions } from "./markdownPipeline";
import type { MarkdownSettingsName, ParsedMarkdown } from "./parsedMarkdown";

/** Parses as the worker does, going on from the parses of the texts last parsed. */
export function continuingParse(options: MarkdownJobOptions = {}): (text: string, settings: MarkdownSettingsName) => ParsedMarkdown {
  const parses = createParseKeeper();
  return (text, settings) => {
    const job = markdownJob(text, settings, options, parses.parseFor(settings, text));
    while (!job.step());
    parses.keep(settings, text, job.document);
    return job.result();
  };
}

export function createInlineMarkdownParser(parse: (text: string, settings: MarkdownSettingsName) => ParsedMarkdown = continuingParse()): MarkdownParser {
  const cache = createMarkdownCache(markdownCacheLimits);
  const parsed = (text: string, settings: MarkdownSettingsName): ParsedMarkdown => {
    const kept = cache.get(text, settings);
    if (kept) return kept;
    let result: ParsedMarkdown;
    try {
      result = parse(text, settings);
    } catch {
      result = { kind: "plain", bound: null };
    }
    cache.set(text, settings, result);
    return result;
  };
  return {
    known: (text, settings) => cache.get(text, settings),
    parsed,
    request(text, settings, ready) {
      ready(parsed(text, settings));
      return () => {};
    },
  };
}
