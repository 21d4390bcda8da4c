// The page's side of the window figures (window-figures.ts): run from the start of every document, in the window
// through the shell's test driver and in Chromium as an init script, the same code in both. It asks the runner's
// control server for one step at a time, does it on the page, and posts what it measured; the page's own animation
// frames are the clock of what a user sees.

export interface WindowDriverConfig {
  /** The runner's control server on 127.0.0.1. */
  port: number;
  /** Markdown still on its way from the worker (the browser tests' selector). */
  pending: string;
  /** The local storage entries that open a conversation, by name: the last conversation, the theme, the language. */
  storage: { lastConversation: string; theme: string; locale: string };
}

/** Runs in the page, serialised: it reaches nothing but its argument. */
export function windowDriver({ port, pending, storage }: WindowDriverConfig): void {
  const control = `http://127.0.0.1:${port}`;
  const measureLoadFlag = "qm-bench-measure-load";
  /** The wall clock, in milliseconds since the epoch, as the runner's typist stamps its keys. */
  const wallNow = () => performance.timeOrigin + performance.now();
  const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
  const one = (selector: string) => document.querySelector(selector);
  const composer = () => one(".composer-input") as HTMLTextAreaElement | null;
  const finishedAnswers = () => document.querySelectorAll(".message.assistant .message-meta").length;
  /** Set once a step has ended this document: its steps are the next document's from then on. */
  let leaving = false;

  const raf = window.requestAnimationFrame.bind(window);

  /** The animation frames from start() on, and whether `done` held at one of them. */
  const frames = {
    times: [] as number[],
    on: false,
    start() {
      this.times = [];
      this.on = true;
      const tick = (time: number) => {
        if (!this.on) return;
        this.times.push(time);
        raf(tick);
      };
      raf(tick);
    },
    /** The frames from `from` on: how many, the longest gap between two, and the gaps over 200 ms. */
    summary(from: number, to: number) {
      const times = this.times.filter((time) => time >= from && time <= to);
      const bounds = [from, ...times, to];
      let longest = 0;
      const long: number[] = [];
      for (let index = 1; index < bounds.length; index++) {
        const gap = bounds[index]! - bounds[index - 1]!;
        longest = Math.max(longest, gap);
        if (gap > 200) long.push(gap);
      }
      return { frames: times.length, durationMs: to - from, longestGapMs: longest, gapsOver200: long.length, msInGapsOver200: long.reduce((sum, gap) => sum + gap, 0) };
    },
  };
  /** Resolves at the first frame at which `done` holds. */
  const frameWhen = (done: () => boolean) =>
    new Promise<number>((resolve) => {
      const check = (time: number) => (done() ? resolve(time) : raf(check));
      raf(check);
    });

  /** Whether the open conversation shows an answer and nothing of the transcript in view waits for its tree. */
  const formattedInView = () => {
    const transcript = one(".transcript");
    if (!transcript || !one(".transcript .message.assistant .message-markdown")) return false;
    const box = transcript.getBoundingClientRect();
    return ![...transcript.querySelectorAll(pending)].some((element) => {
      const rect = element.getBoundingClientRect();
      return rect.top < box.bottom && rect.bottom > box.top;
    });
  };

  // Each letter typed into the composer, and when the frame that shows it had been drawn.
  let typed: { letter: string; paintedAt: number }[] = [];
  document.addEventListener(
    "input",
    (event) => {
      const field = event.target;
      if (!(field instanceof HTMLTextAreaElement) || !field.classList.contains("composer-input")) return;
      const letter = field.value.slice(-1);
      requestAnimationFrame(() => setTimeout(() => typed.push({ letter, paintedAt: wallNow() }), 0));
    },
    true,
  );

  if (sessionStorage.getItem(measureLoadFlag)) {
    sessionStorage.removeItem(measureLoadFlag);
    frames.start();
  }

  /** The engine's own share of a scroll: a scroller of `like`'s place and size, of nothing but plain paragraphs
   * (nothing mounts, nothing is measured), scrolled from its end to its top `step` px a frame in `frames` frames;
   * how long it took. */
  async function scrollBare(like: HTMLElement, step: number, frames: number): Promise<number> {
    const box = like.getBoundingClientRect();
    const height = box.height + step * (frames - 1);
    const bare = document.createElement("div");
    Object.assign(bare.style, { position: "fixed", left: `${box.left}px`, top: `${box.top}px`, width: `${box.width}px`, height: `${box.height}px`, overflowY: "auto", background: "inherit" });
    const paragraph = "Plain words of a paragraph that fills a few lines of the view, as the transcript's text does. ".repeat(8);
    document.body.append(bare);
    // A hundred paragraphs at a time, so that the height is laid out once a batch.
    for (let index = 0; bare.scrollHeight < height && index < 100_000; ) {
      for (const end = index + 100; index < end; index++) bare.append(Object.assign(document.createElement("p"), { textContent: `${index} ${paragraph}` }));
    }
    bare.scrollTop = bare.scrollHeight;
    await pause(500);
    const start = await new Promise<number>((resolve) => raf(resolve));
    let end = start;
    while (bare.scrollTop > 0) {
      bare.scrollTop = Math.max(0, bare.scrollTop - step);
      end = await new Promise<number>((resolve) => raf(resolve));
    }
    bare.remove();
    return end - start;
  }

  const steps: Record<string, (args: Record<string, unknown>) => Promise<unknown>> = {
    /** The application is up: the size of its page. */
    async ready() {
      await frameWhen(() => one(".navigation-rail") !== null);
      return { width: innerWidth, height: innerHeight, userAgent: navigator.userAgent };
    },

    /** The open conversation takes input. */
    async composer() {
      await frameWhen(() => composer() !== null && !composer()!.disabled);
      return {};
    },

    /** Loads the page again with a conversation open; with `measureLoad`, its frames are recorded from the start. */
    async open({ projectId, conversationId, measureLoad }) {
      localStorage.setItem(storage.lastConversation, JSON.stringify({ projectId, conversationId }));
      localStorage.setItem(storage.theme, "dark");
      localStorage.setItem(storage.locale, "en-US");
      if (measureLoad) sessionStorage.setItem(measureLoadFlag, "1");
      // The runner waits for the page to take this step, not for an answer: the document ends with it, and the
      // next step is the next document's.
      leaving = true;
      location.reload();
      return {};
    },

    /** Empties and focuses the composer and starts recording frames; the runner sends the message next. */
    async startStream() {
      const field = composer()!;
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(field, "");
      field.dispatchEvent(new Event("input", { bubbles: true }));
      field.focus();
      await pause(500);
      typed = [];
      frames.start();
      const started = performance.now();
      return { started, finished: finishedAnswers() };
    },

    /** Waits until one more answer is finished and 2 s more (the finished answer's tree comes after it). */
    async finishStream({ started, finished }) {
      const done = await frameWhen(() => finishedAnswers() > (finished as number));
      await pause(2000);
      const end = performance.now();
      frames.on = false;
      return { ...frames.summary(started as number, end), answerMs: done - (started as number), typed, typedText: composer()?.value ?? "" };
    },

    /** Scrolls the open conversation's transcript from its end to its top, `step` px a frame. */
    async scroll({ step, messages }) {
      const view = () => one(".transcript") as HTMLElement | null;
      await frameWhen(() => document.querySelectorAll(".transcript .message").length > 0 && !!one(".transcript .message.assistant"));
      // At rest at its end, as it opens.
      let still = 0;
      let last = -1;
      await frameWhen(() => {
        still = view()!.scrollTop === last ? still + 1 : 0;
        last = view()!.scrollTop;
        return still >= 10;
      });
      const transcript = view()!;
      let longest = 0;
      let previous = await new Promise<number>((resolve) => requestAnimationFrame(resolve));
      const start = previous;
      let resting = 0;
      let count = 0;
      // Rows measured on the way may move the top; done once it stays at 0 for a few frames.
      while (resting < 5) {
        if (transcript.scrollTop > 0) {
          transcript.dispatchEvent(new WheelEvent("wheel", { deltaY: -(step as number), bubbles: true }));
          transcript.scrollTop = Math.max(0, transcript.scrollTop - (step as number));
        }
        const now = await new Promise<number>((resolve) => requestAnimationFrame(resolve));
        longest = Math.max(longest, now - previous);
        previous = now;
        count++;
        resting = transcript.scrollTop === 0 ? resting + 1 : 0;
      }
      return { longestFrameMs: longest, durationMs: previous - start, frames: count, messages, bareDurationMs: await scrollBare(transcript, step as number, count) };
    },

    /** Waits until one more answer is finished and formatted where it is in view, and 2 s more: the frames from the
     * last one drawn before it showed finished until then, and the time from showing finished until formatted. */
    async finishFormatted({ finished }) {
      const done = await frameWhen(() => finishedAnswers() > (finished as number));
      const formatted = await frameWhen(formattedInView);
      await pause(2000);
      const end = performance.now();
      frames.on = false;
      const before = frames.times.filter((time) => time < done).at(-1) ?? done;
      return { ...frames.summary(before, end), formattedMs: formatted - done };
    },

    /** Waits until the open conversation's answer is formatted where it is in view: the time from the page's load,
     * and its frames meanwhile. */
    async formatted() {
      const done = await frameWhen(formattedInView);
      frames.on = false;
      return { formattedMs: done, ...frames.summary(frames.times[0] ?? done, done) };
    },
  };

  async function serve() {
    while (!leaving) {
      let step: { id: number; name: string; args: Record<string, unknown> } | null = null;
      try {
        const answer = await fetch(`${control}/step`);
        if (answer.status === 200) step = await answer.json();
      } catch {
        // The runner is between contenders, or gone.
      }
      if (!step) {
        await pause(100);
        continue;
      }
      let result: Record<string, unknown>;
      try {
        result = { id: step.id, value: await steps[step.name]!(step.args) };
      } catch (failure) {
        result = { id: step.id, failure: `${step.name}: ${String(failure)}` };
      }
      if (!leaving) await fetch(`${control}/result`, { method: "POST", body: JSON.stringify(result) });
    }
  }
  addEventListener("DOMContentLoaded", () => void serve());
}
