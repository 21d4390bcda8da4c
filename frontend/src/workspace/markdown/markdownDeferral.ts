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
  /** Holds back parsing while `held` (texts already parsed still mount): a transcript scrolled fast shows
   * placeholders rather than parsing answers that leave the view again a few frames later. */
  hold(held: boolean): void;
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
  let held = false;
  // Once parsed it mounts, even where the cache could not keep its tree (too long a text, or pushed out
  // meanwhile): asking the cache again would parse it at every frame and never mount it.
  const parsed = (pending: Pending) => pending.parsed || hasFinishedMarkdown(pending.text);
  const schedule = () => {
    if (!frame && queue.length > 0) frame = requestAnimationFrame(step);
  };
  const step = () => {
    frame = 0;
    const index = held ? queue.findIndex(parsed) : 0;
    const next = queue[index];
    if (!next) {
      // Held with nothing parsed yet: looked at again next frame, as something else may parse one.
      schedule();
      return;
    }
    if (parsed(next)) {
      queue.splice(index, 1);
      // Mounted within this frame, so that its layout is the only large work of the frame.
      flushSync(next.ready);
    } else {
      renderFinishedMarkdown(next.text);
      next.parsed = true;
    }
    schedule();
  };
  return {
    placeholderHeight,
    request(text, ready) {
      const pending = { text, ready, parsed: false };
      queue.push(pending);
      schedule();
      return () => {
        const index = queue.indexOf(pending);
        if (index >= 0) queue.splice(index, 1);
        if (queue.length === 0 && frame) {
          cancelAnimationFrame(frame);
          frame = 0;
        }
      };
    },
    hold(value) {
      held = value;
      if (!held) schedule();
    },
  };
}
