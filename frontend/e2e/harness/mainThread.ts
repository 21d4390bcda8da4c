import type { Page } from "playwright-core";

// How long the page's thread went without drawing a frame: the longest task and the longest frame the
// engine reports, from the page's start (or the last reading) on. This is what "the page keeps answering"
// means, measured by the engine itself rather than by the wall time of whole steps.

interface MainThreadRecorder {
  longest: number;
  observers: PerformanceObserver[];
}

declare global {
  interface Window {
    __QM_MAIN_THREAD__?: MainThreadRecorder;
  }
}

/** Runs in the page before its scripts, at every load (give it to `page.addInitScript`). */
export function recordMainThread(): void {
  const recorder: MainThreadRecorder = { longest: 0, observers: [] };
  window.__QM_MAIN_THREAD__ = recorder;
  for (const type of ["longtask", "long-animation-frame"]) {
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) recorder.longest = Math.max(recorder.longest, entry.duration);
    });
    observer.observe({ type, buffered: true });
    recorder.observers.push(observer);
  }
}

/** The longest task or frame of the page since its load or the last reading, in milliseconds; starts over. */
export async function takeLongestTask(page: Page): Promise<number> {
  return page.evaluate(async () => {
    const recorder = window.__QM_MAIN_THREAD__!;
    // The frame in which the last work ended is reported once it is over.
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    for (const observer of recorder.observers) {
      for (const entry of observer.takeRecords()) recorder.longest = Math.max(recorder.longest, entry.duration);
    }
    const longest = recorder.longest;
    recorder.longest = 0;
    return longest;
  });
}
