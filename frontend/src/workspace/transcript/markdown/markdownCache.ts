// Parsed markdown kept by its text and settings: a message mounted again (scrolled back into a windowed
// transcript, or reopened) is not parsed again, which is by far the dearest part of showing it (KaTeX above
// all). What is kept is plain data (trees as JSON), safe to show any number of times.
import { detachedCopy } from "../../../foundation/text/detachedCopy";
import type { MarkdownSettingsName, ParsedMarkdown } from "./parsedMarkdown";

export interface MarkdownCacheLimits {
  /** How many texts are kept at most. */
  entries: number;
  /** How much is kept at most, in all, counted in characters of text and of kept trees; a larger result is
   * used but not kept. */
  characters: number;
}

export interface MarkdownCache {
  get(text: string, settings: MarkdownSettingsName): ParsedMarkdown | undefined;
  set(text: string, settings: MarkdownSettingsName, parsed: ParsedMarkdown): void;
  has(text: string, settings: MarkdownSettingsName): boolean;
  /** How many results are kept. */
  readonly size: number;
}

/** What keeping a result costs: its text and its trees. */
export function keptCharacters(text: string, parsed: ParsedMarkdown): number {
  return text.length + (parsed.kind === "tree" ? parsed.segments.reduce((total, segment) => total + segment.json.length + (segment.plain?.text.length ?? 0), 0) : 0);
}

interface Held {
  text: string;
  results: Map<MarkdownSettingsName, { parsed: ParsedMarkdown; cost: number }>;
}

/** A cache that forgets the least recently used texts first once over either limit. */
export function createMarkdownCache(limits: MarkdownCacheLimits): MarkdownCache {
  // By text, in order of use (a Map keeps its insertion order); each text holds a result per settings. The key
  // is a copy of the text it was first kept by, used again when it is used again: a text cut from a streaming
  // answer would keep that whole version of the answer.
  const kept = new Map<string, Held>();
  // How many kept texts have each length. A text is looked up by itself only when a kept text is as long: the
  // engine copies a text that is a map's key at a lookup (a megabyte at every delta of a long answer streaming,
  // whose growing text is never kept), and a length costs nothing to look up.
  const lengths = new Map<number, number>();
  const held = (text: string) => (lengths.has(text.length) ? kept.get(text) : undefined);
  let characters = 0;
  let size = 0;

  // Last in the order of use, by the kept key.
  const touch = (found: Held) => {
    kept.delete(found.text);
    kept.set(found.text, found);
  };

  const forgetOldest = () => {
    const [text, { results }] = kept.entries().next().value!;
    kept.delete(text);
    const sameLength = lengths.get(text.length)!;
    if (sameLength > 1) lengths.set(text.length, sameLength - 1);
    else lengths.delete(text.length);
    for (const { cost } of results.values()) characters -= cost;
    size -= results.size;
  };

  return {
    get(text, settings) {
      const found = held(text);
      if (!found) return undefined;
      touch(found);
      return found.results.get(settings)?.parsed;
    },
    set(text, settings, parsed) {
      const cost = keptCharacters(text, parsed);
      if (cost > limits.characters) return;
      let found = held(text);
      if (!found) {
        found = { text: detachedCopy(text), results: new Map() };
        lengths.set(text.length, (lengths.get(text.length) ?? 0) + 1);
      }
      touch(found);
      const { results } = found;
      const replaced = results.get(settings);
      if (replaced) {
        characters -= replaced.cost;
        size -= 1;
      }
      results.set(settings, { parsed, cost });
      characters += cost;
      size += 1;
      while (kept.size > limits.entries || characters > limits.characters) forgetOldest();
    },
    has(text, settings) {
      return held(text)?.results.has(settings) ?? false;
    },
    get size() {
      return size;
    },
  };
}

/**
 * Ample for the messages in and near the view of a long conversation, with those prepared ahead of
 * scrolling: a typical answer's trees take some ten times its text.
 */
export const markdownCacheLimits: MarkdownCacheLimits = { entries: 400, characters: 40_000_000 };
