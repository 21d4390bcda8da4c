import { createInlineMarkdownParser } from "../inlineMarkdownParser";
import { installMarkdownParser } from "../markdownParser";
import { parseMarkdown } from "../markdownPipeline";

/**
 * Puts in place a parser that works in place and hands each text it parses to `texts` first. Every text is
 * parsed once while it is kept, so the texts show what was parsed again.
 */
export function installRecordingParser(texts: string[]): void {
  installMarkdownParser(
    createInlineMarkdownParser((text, settings) => {
      texts.push(text);
      return parseMarkdown(text, settings);
    }),
  );
}
