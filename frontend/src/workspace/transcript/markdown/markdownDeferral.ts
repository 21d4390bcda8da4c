// Mounting a finished message's markdown later than its message: a long transcript scrolled quickly brings in
// answers whose markdown was never parsed, and building one as it is parsed would make the frames long.
// Where a deferral is offered, such an answer first shows its words as they are, is asked for in one frame
// (parsed in place, or handed to the worker) and mounted in a later frame once parsed, one answer a frame.
import { createContext } from "react";
import { flushSync } from "react-dom";
import { hasFinishedMarkdown, prepareFinishedMarkdown } from "./finishedMarkdown";

export interface MarkdownDeferral {
  /** Asks for `text` to be parsed; `ready` runs in a later frame than the asking. Answers the function
   * that withdraws the request while `ready` has not run. */
  request(text: string, ready: () => void): () => void;
  /** Holds back parsing while `held` (texts already parsed still mount): a transcript scrolled fast shows
   * answers as they are rather than parsing answers that leave the view again a few frames later. */
  hold(held: boolean): void;
}

/** Offered to the markdown of items mounted into a transcript that is already shown; none elsewhere. */
export const MarkdownDeferralContext = createContext<MarkdownDeferral | null>(null);

interface Pending {
  text: string;
  ready(): void;
  parsed: boolean;
  /** Withdraws the request to the parser, once asked. */
  withdraw: (() => void) | null;
}

/** A deferral that does one step a frame, oldest request first: asks for its text to be parsed, or mounts one
 * already parsed. While the oldest waits on the parser, one parsed meanwhile mounts, or the next is asked for. */
export function createMarkdownDeferral(): MarkdownDeferral {
  const queue: Pending[] = [];
  let frame = 0;
  let held = false;
  // Once parsed it mounts, even where the cache could not keep its tree (too long a text, or pushed out
  // meanwhile): asking the cache again would parse it at every frame and never mount it.
  const parsed = (pending: Pending) => pending.parsed || hasFinishedMarkdown(pending.text);
  const schedule = () => {
    if (!frame && queue.length > 0) frame = requestAnimationFrame(step);
  };
  const ask = (pending: Pending) => {
    pending.withdraw = prepareFinishedMarkdown(
      pending.text,
      () => {
        pending.parsed = true;
        schedule();
      },
      false,
    );
  };
  const step = () => {
    frame = 0;
    const head = queue[0];
    const index = held || (head && head.withdraw && !parsed(head)) ? queue.findIndex(parsed) : 0;
    const next = queue[index];
    if (!next) {
      const unasked = held ? undefined : queue.find((pending) => !pending.withdraw);
      if (unasked) ask(unasked);
      // Held, or waiting on the parser: looked at again next frame, as something else may parse one.
      if (queue.length > 0) schedule();
      return;
    }
    if (parsed(next)) {
      queue.splice(index, 1);
      // Mounted within this frame, so that its layout is the only large work of the frame.
      flushSync(next.ready);
    } else {
      ask(next);
    }
    schedule();
  };
  return {
    request(text, ready) {
      const pending: Pending = { text, ready, parsed: false, withdraw: null };
      queue.push(pending);
      schedule();
      return () => {
        const index = queue.indexOf(pending);
        if (index >= 0) queue.splice(index, 1);
        pending.withdraw?.();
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
