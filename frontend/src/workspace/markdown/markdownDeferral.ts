// Mounting a finished message's markdown later than its message: a long transcript scrolled quickly brings in
// answers whose markdown was never parsed, and parsing one and laying it out in the same frame makes that
// frame long. Where a deferral is offered, such an answer first shows a placeholder of its guessed height and
// is parsed in one frame and mounted in a later one, one answer a frame.
import { createContext } from "react";
import { flushSync } from "react-dom";
import { hasFinishedMarkdown, renderFinishedMarkdown } from "./finishedMarkdown";

export interface MarkdownDeferral {
  /** The placeholder's height for `text` until it is mounted. */
  placeholderHeight(text: string): number;
  /** Asks for `text` to be parsed; `ready` runs in a later frame than the parsing. Answers the function
   * that withdraws the request while `ready` has not run. */
  request(text: string, ready: () => void): () => void;
}

/** Offered to the markdown of items mounted into a transcript that is already shown; none elsewhere. */
export const MarkdownDeferralContext = createContext<MarkdownDeferral | null>(null);

interface Pending {
  text: string;
  ready(): void;
  parsed: boolean;
}

/** A deferral that does one step a frame, oldest request first: parses its text, or mounts one already parsed. */
export function createMarkdownDeferral(placeholderHeight: (text: string) => number): MarkdownDeferral {
  const queue: Pending[] = [];
  let frame = 0;
  const step = () => {
    frame = 0;
    const next = queue[0];
    if (!next) return;
    // Once parsed it mounts, even where the cache could not keep its tree (too long a text, or pushed out
    // meanwhile): asking the cache again would parse it at every frame and never mount it.
    if (next.parsed || hasFinishedMarkdown(next.text)) {
      queue.shift();
      // Mounted within this frame, so that its layout is the only large work of the frame.
      flushSync(next.ready);
    } else {
      renderFinishedMarkdown(next.text);
      next.parsed = true;
    }
    if (queue.length > 0) frame = requestAnimationFrame(step);
  };
  return {
    placeholderHeight,
    request(text, ready) {
      const pending = { text, ready, parsed: false };
      queue.push(pending);
      if (!frame) frame = requestAnimationFrame(step);
      return () => {
        const index = queue.indexOf(pending);
        if (index >= 0) queue.splice(index, 1);
        if (queue.length === 0 && frame) {
          cancelAnimationFrame(frame);
          frame = 0;
        }
      };
    },
  };
}
