import { continuingParse, createInlineMarkdownParser } from "../inlineMarkdownParser";
import { installMarkdownParser } from "../markdownParser";

/**
 * Puts in place a parser that works in place, as the worker does, and hands each text it is asked for to
 * `texts` first, and each text it hands the chain's parser whole to `handed`. Every text is parsed once while
 * it is kept, so the texts show what was parsed again.
 */
export function installRecordingParser(texts: string[], handed?: string[]): void {
  const parse = continuingParse({ handed: (source) => handed?.push(source) });
  installMarkdownParser(
    createInlineMarkdownParser((text, settings) => {
      texts.push(text);
      return parse(text, settings);
    }),
  );
}
