// Rendered markdown kept by its text and settings: a message mounted again (scrolled back into a windowed
// transcript, or reopened) skips parsing, which is by far the dearest part of showing it (KaTeX above all).
// The kept trees are React elements: plain descriptions, safe to mount any number of times, whose element
// renderers read their callbacks and labels from context when they render.
import type { ReactElement } from "react";
import Markdown, { type Options } from "react-markdown";

export interface MarkdownCacheLimits {
  /** How many texts are kept at most. */
  entries: number;
  /** How many characters of text are kept at most, in all; a longer text is rendered but not kept. */
  characters: number;
}

export type RenderMarkdown = (text: string, options: Readonly<Options>) => ReactElement;

export interface MarkdownCache {
  /** The tree of `text` under `options`: the kept one, or rendered now and kept. */
  render(text: string, options: Readonly<Options>): ReactElement;
  has(text: string, options: Readonly<Options>): boolean;
  /** How many trees are kept. */
  readonly size: number;
}

const renderNow: RenderMarkdown = (text, options) => Markdown({ ...options, children: text });

/** A cache that forgets the least recently used texts first once over either limit. */
export function createMarkdownCache(limits: MarkdownCacheLimits, render: RenderMarkdown = renderNow): MarkdownCache {
  // By text, in order of use (a Map keeps its insertion order); each text holds a tree per set of settings.
  const kept = new Map<string, Map<Readonly<Options>, ReactElement>>();
  let characters = 0;
  let size = 0;

  const forgetOldest = () => {
    const [text, trees] = kept.entries().next().value!;
    kept.delete(text);
    characters -= text.length;
    size -= trees.size;
  };

  return {
    render(text, options) {
      const trees = kept.get(text);
      const found = trees?.get(options);
      if (trees) {
        kept.delete(text);
        kept.set(text, trees);
      }
      if (found) return found;
      const tree = render(text, options);
      if (text.length > limits.characters) return tree;
      if (trees) {
        trees.set(options, tree);
        size += 1;
        return tree;
      }
      kept.set(text, new Map([[options, tree]]));
      characters += text.length;
      size += 1;
      while (kept.size > limits.entries || characters > limits.characters) forgetOldest();
      return tree;
    },
    has(text, options) {
      return kept.get(text)?.has(options) ?? false;
    },
    get size() {
      return size;
    },
  };
}

/**
 * The finished messages' cache. Ample for the messages in and near the view of a long conversation, with
 * those prepared ahead of scrolling; a tree costs some tens of kilobytes.
 */
export const messageMarkdownCache = createMarkdownCache({ entries: 400, characters: 4_000_000 });
