import type { Page } from "playwright-core";

// A run's end held back from the page, as a slow connection might hold it: the page hears the answer's deltas
// as they come, and the run's last events (its usage, its end, the connection closing) only once the test lets
// them through. What a test does while the answer still streams is then done before the run ends, however
// busy the machine is.

interface HeldRunEnds {
  held: boolean;
  /** The answer's text delivered so far, in characters. */
  delivered: number;
  /** What is held back, in order. */
  queue: (() => void)[];
}

declare global {
  interface Window {
    __QM_HELD_RUN_ENDS__?: HeldRunEnds;
  }
}

/** Holds back the end of every run stream the page opens from now on. */
export function holdRunEnds(page: Page): Promise<void> {
  return page.evaluate(() => {
    const state: HeldRunEnds = { held: true, delivered: 0, queue: [] };
    window.__QM_HELD_RUN_ENDS__ = state;
    const streaming = new Set(["runtime", "run.status", "assistant_reasoning", "assistant_delta"]);
    /** Whether an event comes through now: while held, nothing after the first that is held does. */
    const passes = (kind: string) => !state.held || (state.queue.length === 0 && streaming.has(kind));
    const errorHandler = Object.getOwnPropertyDescriptor(EventSource.prototype, "onerror")!;
    const Native = EventSource;
    const held = function (url: string | URL, init?: EventSourceInit) {
      const source = new Native(url, init);
      const add = source.addEventListener.bind(source) as (kind: string, listener: (event: MessageEvent<string>) => void) => void;
      const addHeld = (kind: string, listener: (this: EventSource, event: MessageEvent<string>) => void) =>
        add(kind, (event) => {
          if (!passes(kind)) {
            state.queue.push(() => listener.call(source, event));
            return;
          }
          if (kind === "assistant_delta") state.delivered += (JSON.parse(event.data) as { payload: { text: string } }).payload.text.length;
          listener.call(source, event);
        });
      Object.defineProperties(source, {
        addEventListener: { value: addHeld },
        // The connection's closing after the run's end is held with it.
        onerror: {
          get: () => errorHandler.get!.call(source),
          set: (handler: ((event: Event) => void) | null) =>
            errorHandler.set!.call(source, handler && ((event: Event) => (passes("error") ? handler.call(source, event) : state.queue.push(() => handler.call(source, event))))),
        },
      });
      return source;
    };
    window.EventSource = Object.assign(held, { CONNECTING: 0, OPEN: 1, CLOSED: 2 }) as unknown as typeof EventSource;
  });
}

/** How much of the answer's text the page has heard. */
export const deliveredText = (page: Page) => page.evaluate(() => window.__QM_HELD_RUN_ENDS__!.delivered);

/** Lets what was held through, in order, and holds nothing more. */
export function releaseRunEnds(page: Page): Promise<void> {
  return page.evaluate(() => {
    const state = window.__QM_HELD_RUN_ENDS__!;
    state.held = false;
    for (const deliver of state.queue.splice(0)) deliver();
  });
}
