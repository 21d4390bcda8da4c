import type { Page } from "playwright-core";

// What the view holds of the transcript's last answer at every animation frame: whether any of its words are
// in view, read from the page itself at each frame as the frame is drawn, so that a frame drawn without them
// is seen however short. It is read once the frame is laid out and the page's own resize observers have run
// (a transcript that follows its end moves its view there): a resize observer made for the frame, after all
// of the page's, is told of its element last, just before the frame is drawn.

/** The last answer at one animation frame. */
export interface AnswerFrame {
  /** Whether it has its meta line: its run is over. */
  finished: boolean;
  /** Whether it is finished and none of it waits for its parse. */
  formatted: boolean;
  /** How many pixels of its markdown the view shows, from top to bottom. */
  visible: number;
  /** Whether any of its words are in view. */
  words: boolean;
}

declare global {
  interface Window {
    __QM_ANSWER_FRAMES__?: AnswerFrame[];
    /** What is read at every frame recorded: the answer, and what other recordings add (readerPlace.ts). */
    __QM_FRAME_READS__?: (() => void)[];
  }
}

/** Where the recording is asked for: a local storage entry, so that it goes on in a page loaded again. */
export const answerFramesKey = "qm-e2e-answer-frames";

/** Runs in the page before its scripts (give it to `page.addInitScript`): records the last answer at every
 * animation frame while local storage holds `answerFramesKey`. */
export function recordAnswerFrames(key: string): void {
  if (localStorage.getItem(key) === null) return;
  const frames: AnswerFrame[] = [];
  window.__QM_ANSWER_FRAMES__ = frames;
  const busy = ".message-markdown-pending, [aria-busy='true']";
  const read = () => {
    const transcript = document.querySelector(".transcript");
    const answer = transcript ? [...transcript.querySelectorAll("article.message.assistant")].at(-1) : undefined;
    const box = answer?.querySelector(".message-markdown");
    if (transcript && answer && box) {
      const view = transcript.getBoundingClientRect();
      const shown = box.getBoundingClientRect();
      const visible = Math.min(view.bottom, shown.bottom) - Math.max(view.top, shown.top);
      let words = false;
      const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); visible > 0 && node && !words; node = walker.nextNode()) {
        if (!/\S/.test(node.nodeValue ?? "")) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        words = [...range.getClientRects()].some((line) => line.width > 0 && line.bottom > view.top && line.top < view.bottom);
      }
      const finished = answer.querySelector(".message-meta") !== null;
      frames.push({ finished, formatted: finished && !box.matches(busy) && box.querySelector(busy) === null, visible: Math.round(visible), words });
    }
  };
  const reads = [read];
  window.__QM_FRAME_READS__ = reads;
  const record = () => {
    const drawn = new ResizeObserver(() => {
      drawn.disconnect();
      for (const each of reads) each();
    });
    drawn.observe(document.documentElement);
    requestAnimationFrame(record);
  };
  requestAnimationFrame(record);
}

/** The frames recorded since the page loaded. */
export const answerFrames = (page: Page): Promise<AnswerFrame[]> => page.evaluate(() => window.__QM_ANSWER_FRAMES__ ?? []);
