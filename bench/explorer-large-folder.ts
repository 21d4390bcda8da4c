// How quickly the resource pane's explorer shows large folders: the production build against the stand-in
// runtime in Debian's Chromium, through the browser tests' harness. Prints its figures; never fails on them.
//   cd frontend && npm run bench:explorer
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { startBrowserSession } from "../frontend/e2e/harness/browserSession";
import { openFreshConversation } from "../frontend/e2e/harness/conversations";
import { createRuntimeClient } from "../frontend/src/foundation/runtime";

interface FolderFigures {
  folder: string;
  entries: number;
  openMs: number;
  firstMoreMs: number | null;
  lastMoreMs: number | null;
  presses: number;
  collapseMs: number;
  expandMs: number;
  hiddenToggleMs: number;
  longestScrollFrameMs: number;
  rowElements: number;
}

/** Runs in the page: times `action` until `done` holds and the frame after it has been painted. */
function installTimer(page: Page) {
  return page.evaluate(() => {
    const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
    const painted = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const nav = () => document.querySelector<HTMLElement>("#resource-file-explorer nav")!;
    const row = (path: string) => document.querySelector<HTMLElement>(`.resource-tree-row[title="${CSS.escape(path)}"]`);
    async function timed(action: () => void, done: () => boolean): Promise<number> {
      const start = performance.now();
      action();
      while (!done()) await nextFrame();
      await painted();
      return performance.now() - start;
    }
    const bench = {
      async open(folder: string) {
        nav().scrollTop = 0;
        await painted();
        return timed(() => row(folder)!.click(), () => row(`${folder}/${"file-00000.txt"}`) !== null);
      },
      /** Presses every load-more button of the folder in turn; answers each press's time. */
      async loadAll() {
        const times: number[] = [];
        for (;;) {
          nav().scrollTop = nav().scrollHeight;
          await painted();
          const more = document.querySelector<HTMLElement>(".resource-tree-load-more");
          if (!more) return times;
          const before = nav().scrollHeight;
          times.push(await timed(() => more.click(), () => nav().scrollHeight > before));
        }
      },
      async toggle(folder: string) {
        nav().scrollTop = 0;
        await painted();
        const before = nav().scrollHeight;
        const collapse = await timed(() => row(folder)!.click(), () => nav().scrollHeight < before);
        const expand = await timed(() => row(folder)!.click(), () => nav().scrollHeight === before);
        return { collapse, expand };
      },
      async hiddenToggle() {
        const before = nav().scrollHeight;
        const button = () => document.querySelector<HTMLElement>("#resource-file-explorer .resource-explorer-actions button")!;
        const show = await timed(() => button().click(), () => nav().scrollHeight > before);
        await timed(() => button().click(), () => nav().scrollHeight === before);
        return show;
      },
      /** Scrolls from the top to the last row, 600 px a frame; answers the longest frame. */
      async scrollToEnd() {
        nav().scrollTop = 0;
        await painted();
        let longest = 0;
        let last = await nextFrame();
        while (nav().scrollTop + nav().clientHeight < nav().scrollHeight - 1) {
          nav().scrollTop += 600;
          const now = await nextFrame();
          longest = Math.max(longest, now - last);
          last = now;
        }
        return longest;
      },
      rowElements: () => document.querySelectorAll(".resource-tree-row, .resource-tree-load-more").length,
    };
    (window as unknown as { __explorerBench: typeof bench }).__explorerBench = bench;
  });
}

type Bench = {
  open(folder: string): Promise<number>;
  loadAll(): Promise<number[]>;
  toggle(folder: string): Promise<{ collapse: number; expand: number }>;
  hiddenToggle(): Promise<number>;
  scrollToEnd(): Promise<number>;
  rowElements(): number;
};
const run = <T>(page: Page, step: (bench: Bench) => Promise<T> | T): Promise<T> =>
  page.evaluate(`(${step.toString()})(window.__explorerBench)`) as Promise<T>;

async function measureFolder(page: Page, folder: string, entries: number): Promise<FolderFigures> {
  const openMs = await page.evaluate((name) => (window as unknown as { __explorerBench: Bench }).__explorerBench.open(name), folder);
  const presses = await run(page, (bench) => bench.loadAll());
  const { collapse, expand } = await page.evaluate((name) => (window as unknown as { __explorerBench: Bench }).__explorerBench.toggle(name), folder);
  const hiddenToggleMs = await run(page, (bench) => bench.hiddenToggle());
  const longestScrollFrameMs = await run(page, (bench) => bench.scrollToEnd());
  const rowElements = await run(page, (bench) => bench.rowElements());
  // Closed again, so that the next folder is measured alone.
  await page.evaluate((name) => (window as unknown as { __explorerBench: Bench }).__explorerBench.toggle(name), folder);
  await page.locator(`.resource-tree-row[title="${folder}"]`).click();
  return {
    folder,
    entries,
    openMs,
    firstMoreMs: presses[0] ?? null,
    lastMoreMs: presses.at(-1) ?? null,
    presses: presses.length,
    collapseMs: collapse,
    expandMs: expand,
    hiddenToggleMs,
    longestScrollFrameMs,
    rowElements,
  };
}

const ms = (value: number | null) => (value === null ? "—" : `${value.toFixed(1)} ms`);

describe("explorer with large folders", () => {
  it("prints the figures", async () => {
    const session = await startBrowserSession({ measured: true, site: "app", runtime: "app" });
    const folders = mkdtempSync(join(tmpdir(), "qm-bench-explorer-"));
    try {
      const api = createRuntimeClient({ baseUrl: session.runtime!.url, isInShell: () => false, feedbackTarget: () => null });
      const root = join(folders, "Atlas");
      // Ten dot-files in each, so that the hidden-files toggle changes the list.
      const sizes = [["hundred", 100], ["tenk", 10_000]] as const;
      for (const [folder, count] of sizes) {
        mkdirSync(join(root, folder), { recursive: true });
        for (let n = 0; n < count - 10; n += 1) writeFileSync(join(root, folder, `file-${String(n).padStart(5, "0")}.txt`), "");
        for (let n = 0; n < 10; n += 1) writeFileSync(join(root, folder, `.dot-${n}`), "");
      }
      const project = (await api.openProject(root)).project;
      const page = await session.openPage("/", { answers: {} }, (tab) => tab.setViewportSize({ width: 1440, height: 900 }));
      page.setDefaultTimeout(60_000);
      await openFreshConversation(page, api, project);
      await page.locator(".preview-toggle").click();
      await page.locator('.resource-tree-row[title="tenk"]').waitFor();
      await installTimer(page);
      const figures: FolderFigures[] = [];
      for (const [folder, count] of sizes) figures.push(await measureFolder(page, folder, count));
      const lines = [
        "Explorer with large folders (goals: each paint ≤ 100 ms, scrolling frames ≤ 50 ms)",
        ["folder", "entries", "open", "first more", "last more", "presses", "collapse", "expand", "hidden toggle", "longest scroll frame", "row elements"].join(" | "),
        ...figures.map((figure) =>
          [
            figure.folder,
            figure.entries,
            ms(figure.openMs),
            ms(figure.firstMoreMs),
            ms(figure.lastMoreMs),
            figure.presses,
            ms(figure.collapseMs),
            ms(figure.expandMs),
            ms(figure.hiddenToggleMs),
            ms(figure.longestScrollFrameMs),
            figure.rowElements,
          ].join(" | "),
        ),
      ];
      console.log(lines.join("\n"));
    } finally {
      await session.close();
      rmSync(folders, { recursive: true, force: true });
    }
  }, 900_000);
});
