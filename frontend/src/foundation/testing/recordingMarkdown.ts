import type * as ReactMarkdown from "react-markdown";

/**
 * For a mock of the markdown renderer's module: its own exports, with the renderer handing each text it
 * is given to `texts` first. Every call parses its text once, so the texts show what rendered again.
 */
export async function recordingMarkdown(importOriginal: () => Promise<unknown>, texts: string[]): Promise<typeof ReactMarkdown> {
  const actual = (await importOriginal()) as typeof ReactMarkdown;
  return {
    ...actual,
    default: (options: ReactMarkdown.Options) => {
      texts.push(options.children ?? "");
      return actual.default(options);
    },
  };
}
