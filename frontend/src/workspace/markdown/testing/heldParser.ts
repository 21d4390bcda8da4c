import { createInlineMarkdownParser } from "../inlineMarkdownParser";
import type { MarkdownParser } from "../markdownParser";
import type { MarkdownSettingsName, ParsedMarkdown } from "../parsedMarkdown";

export interface HeldParser extends MarkdownParser {
  /** The texts asked for and not answered yet, oldest first. */
  waiting(): string[];
  /** Answers every text asked for: parsed, or as given by `answer`. */
  answerAll(answer?: (text: string, settings: MarkdownSettingsName) => ParsedMarkdown | undefined): void;
}

/** A parser that answers, as the worker does, only later: when the test says so. */
export function createHeldParser(): HeldParser {
  const kept = createInlineMarkdownParser();
  const asked: { text: string; settings: MarkdownSettingsName; ready(parsed: ParsedMarkdown): void }[] = [];
  const answered = new Map<string, ParsedMarkdown>();
  const key = (text: string, settings: MarkdownSettingsName) => `${settings}\u0000${text}`;
  const known = (text: string, settings: MarkdownSettingsName) => answered.get(key(text, settings));
  return {
    known,
    parsed: known,
    request(text, settings, ready) {
      const found = known(text, settings);
      if (found) {
        ready(found);
        return () => {};
      }
      const entry = { text, settings, ready };
      asked.push(entry);
      return () => {
        const index = asked.indexOf(entry);
        if (index >= 0) asked.splice(index, 1);
      };
    },
    waiting: () => asked.map((entry) => entry.text),
    answerAll(answer) {
      for (const entry of asked.splice(0)) {
        const parsed = answer?.(entry.text, entry.settings) ?? kept.parsed(entry.text, entry.settings)!;
        answered.set(key(entry.text, entry.settings), parsed);
        entry.ready(parsed);
      }
    },
  };
}
