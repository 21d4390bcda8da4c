// A parser that works in place, on the calling thread, with no time budget: for tests, which have no
// workers, and which see exactly what the worker would answer.
import { createMarkdownCache, markdownCacheLimits } from "./markdownCache";
import type { MarkdownParser } from "./markdownParser";
import { parseMarkdown } from "./markdownPipeline";
import type { MarkdownSettingsName, ParsedMarkdown } from "./parsedMarkdown";

export function createInlineMarkdownParser(parse: (text: string, settings: MarkdownSettingsName) => ParsedMarkdown = parseMarkdown): MarkdownParser {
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
