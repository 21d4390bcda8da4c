// How the transcript copes with a long conversation: the production build against the stand-in runtime in
// Debian's Chromium, through the browser tests' harness. Conversations of 500 and of 10 messages, whose
// answers carry code, tables and math, are opened in turn from the project list; it prints the time to the
// transcript's first paint, the longest frame while scrolling from the bottom to the top and the JS heap,
// each for both sizes and as their ratio. Never fails on them.
//   cd frontend && npm run bench:conversation
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { startBrowserSession, type BrowserSession } from "../frontend/e2e/harness/browserSession";
import { reloadInConversation } from "../frontend/e2e/harness/conversations";
import { openProjectFolder } from "../frontend/e2e/harness/projects";
import { createRuntimeClient, type Project } from "../frontend/src/foundation/runtime";
import { seedConversation } from "./long-conversation-seed";

const rounds = Number(process.env.QM_BENCH_ROUNDS ?? 5);
/** How far the transcript scrolls in a frame: 100 px is 6,000 px a second at 60 frames, a wheel turned
 * briskly (a notch moves 53 to 100 px) or a touchpad flick; a larger step stands for dragging the scroll bar. */
const scrollStep = Number(process.env.QM_BENCH_SCROLL_STEP ?? 600);
const sizes = [
  { title: "Ten messages", messages: 10 },
  { title: "Five hundred messages", messages: 500 },
] as const;

interface Figures {
  paintMs: number;
  longestFrameMs: number;
  heapBytes: number;
  elements: number;
}

/** Runs in the page: opening a conversation from the project list and scrolling its transcript. */
function installProbe(page: Page) {
  return page.evaluate(() => {
    const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
    const painted = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const transcript = () => document.querySelector<HTMLElement>(".transcript");
    const probe = {
      /** Clicks the conversation in the project list; answers the time until its transcript is painted. */
      async open(title: string): Promise<number> {
        const row = [...document.querySelectorAll<HTMLElement>(".conversation-row")].find((entry) => entry.querySelector(".conversation-select")?.textContent?.includes(title));
        if (!row) throw new Error(`no conversation "${title}" in the list`);
        const shown = () =>
          document.querySelector(".conversation-title h1")?.textContent === title && document.querySelector(".transcript .message.assistant") !== null;
        const start = performance.now();
        row.querySelector<HTMLElement>(".conversation-select")!.click();
        while (!shown()) await nextFrame();
        await painted();
        return performance.now() - start;
      },
      /** Waits until the transcript rests at its end (it opens there). */
      async settle(): Promise<void> {
        let still = 0;
        let last = -1;
        while (still < 10) {
          await nextFrame();
          const view = transcript()!;
          still = view.scrollTop === last ? still + 1 : 0;
          last = view.scrollTop;
        }
      },
      /** Scrolls from the bottom to the top, `step` px a frame; answers the longest frame. */
      async scrollToTop(step: number): Promise<number> {
        const view = transcript()!;
        let longest = 0;
        let last = await nextFrame();
        let resting = 0;
        // Rows measured on the way may move the top; done once it stays at 0 for a few frames.
        while (resting < 5) {
          if (view.scrollTop > 0) {
            view.dispatchEvent(new WheelEvent("wheel", { deltaY: -step, bubbles: true }));
            view.scrollTop = Math.max(0, view.scrollTop - step);
          }
          const now = await nextFrame();
          longest = Math.max(longest, now - last);
          last = now;
          resting = view.scrollTop === 0 ? resting + 1 : 0;
        }
        return longest;
      },
      elements: () => transcript()!.querySelectorAll("*").length,
    };
    (window as unknown as { __conversationProbe: typeof probe }).__conversationProbe = probe;
  });
}

const probe = <T>(page: Page, step: string): Promise<T> => page.evaluate(`window.__conversationProbe.${step}`) as Promise<T>;

/** One fresh page: opens a blank conversation, then `title` from the list, and measures it. */
async function measure(session: BrowserSession, project: Project, blankId: string, title: string): Promise<Figures> {
  const page = await session.openPage("/", { answers: { preview_webview_close_all: null } }, (tab) => tab.setViewportSize({ width: 1280, height: 820 }));
  page.setDefaultTimeout(120_000);
  try {
    await reloadInConversation(page, project, blankId);
    await page.locator(".transcript .start-copy").waitFor();
    await page.locator(".conversation-select", { hasText: title }).waitFor();
    await installProbe(page);
    const paintMs = await probe<number>(page, `open(${JSON.stringify(title)})`);
    await probe<void>(page, "settle()");
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("HeapProfiler.collectGarbage");
    const heap = (await cdp.send("Runtime.getHeapUsage")) as { usedSize: number };
    await cdp.detach();
    const elements = await probe<number>(page, "elements()");
    const longestFrameMs = await probe<number>(page, `scrollToTop(${scrollStep})`);
    return { paintMs, longestFrameMs, heapBytes: heap.usedSize, elements };
  } finally {
    await page.close();
  }
}

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
};
const spread = (values: number[], format: (value: number) => string) =>
  `${format(median(values))} (${format(Math.min(...values))}–${format(Math.max(...values))})`;
const ms = (value: number) => `${value.toFixed(1)} ms`;
const mb = (value: number) => `${(value / 1_048_576).toFixed(1)} MB`;

describe("a long conversation", () => {
  it("prints the figures", async () => {
    const session = await startBrowserSession({ measured: true, site: "app", runtime: "app" });
    const folders = mkdtempSync(join(tmpdir(), "qm-bench-conversation-"));
    try {
      const api = createRuntimeClient({ baseUrl: session.runtime!.url, isInShell: () => false, feedbackTarget: () => null });
      const project = await openProjectFolder(api, folders, "Atlas");
      const blankId = (await api.createConversation(project.id)).id;
      await api.renameConversation(blankId, "Blank");
      for (const size of sizes) await seedConversation(api, project, size.title, size.messages);

      const figures = new Map<string, Figures[]>(sizes.map((size) => [size.title, []]));
      for (let round = 0; round < rounds; round += 1) {
        // Each round in the other order, so that neither size always comes first.
        const order = round % 2 === 0 ? sizes : [...sizes].reverse();
        for (const size of order) figures.get(size.title)!.push(await measure(session, project, blankId, size.title));
      }
      const of = (title: string, key: keyof Figures) => figures.get(title)!.map((entry) => entry[key]);
      const [small, large] = sizes.map((size) => size.title) as [string, string];
      const ratio = (key: keyof Figures) => median(of(large, key)) / median(of(small, key));
      const lines = [
        `Long conversation, ${rounds} rounds, scrolled ${scrollStep} px a frame (goals: 500 ÷ 10 paint ≤ 3, longest scroll frame ≤ 50 ms, heap ÷ ≤ 5)`,
        ["messages", "first paint", "longest scroll frame", "JS heap", "transcript elements"].join(" | "),
        ...sizes.map((size) =>
          [
            size.messages,
            spread(of(size.title, "paintMs"), ms),
            spread(of(size.title, "longestFrameMs"), ms),
            spread(of(size.title, "heapBytes"), mb),
            median(of(size.title, "elements")),
          ].join(" | "),
        ),
        `ratio | ${ratio("paintMs").toFixed(2)} | ${ratio("longestFrameMs").toFixed(2)} | ${ratio("heapBytes").toFixed(2)} | ${ratio("elements").toFixed(2)}`,
      ];
      console.log(lines.join("\n"));
      // For the runner (bench/harness/conversation_figure.py): every sample of both sizes.
      console.log(`F9 ${JSON.stringify({ step: scrollStep, ...Object.fromEntries(sizes.map((size) => [size.messages, figures.get(size.title)])) })}`);
    } finally {
      await session.close();
      rmSync(folders, { recursive: true, force: true });
    }
  }, 1_800_000);
});
