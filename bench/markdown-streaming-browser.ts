// Streaming a long answer into chat markdown in Debian's Chromium, through the browser tests' harness:
// the cost of each update, up to its layout, when the finished blocks are kept (`MarkdownContent
// streaming`) against rendering the whole content again at every delta. The goal is a ratio of at most
// 0.1 over the last quarter of the deltas; it is printed, not asserted. An answer that is mostly one long
// table and one long list shows whether an update's cost stays flat while a table or list grows.
//   cd frontend && npm run bench:markdown
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { build, type Rollup } from "vite";
import { startBrowserSession } from "../frontend/e2e/harness/browserSession";
import type { ContenderName } from "./markdown-streaming-page";

const frontend = fileURLToPath(new URL("../frontend/", import.meta.url));

/** The page's script and style sheets, built for production as the application is. */
async function pageBundle(): Promise<{ script: string; styles: string[] }> {
  // The test runner's own environment name would give React's development build.
  process.env.NODE_ENV = "production";
  const built = (await build({
    configFile: false,
    mode: "production",
    root: frontend,
    logLevel: "warn",
    plugins: [react()],
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    resolve: {
      alias: [
        { find: /^hast-util-from-html-isomorphic$/, replacement: `${frontend}node_modules/hast-util-from-html-isomorphic/index.js` },
        // The page's entry lies outside the frontend package: its imports resolve from there.
        { find: /^(react|react-dom|react-markdown)(\/.*)?$/, replacement: `${frontend}node_modules/$1$2` },
      ],
    },
    build: {
      write: false,
      lib: { entry: fileURLToPath(new URL("markdown-streaming-page.tsx", import.meta.url)), formats: ["iife"], name: "markdownStreamingPage" },
    },
  })) as Rollup.RollupOutput | Rollup.RollupOutput[];
  const files = (Array.isArray(built) ? built : [built]).flatMap((output) => output.output);
  const script = files.find((file): file is Rollup.OutputChunk => file.type === "chunk")!.code;
  const styles = files.filter((file): file is Rollup.OutputAsset => file.type === "asset" && file.fileName.endsWith(".css")).map((file) => String(file.source));
  return { script, styles };
}

const mean = (values: number[]) => values.reduce((sum, value) => sum + value, 0) / values.length;
const firstQuarter = (values: number[]) => values.slice(0, Math.ceil(values.length / 4));
const lastQuarter = (values: number[]) => values.slice(Math.floor((values.length * 3) / 4));

describe("markdown streaming in Chromium", () => {
  it("prints the figures", async () => {
    const { script, styles } = await pageBundle();
    const session = await startBrowserSession({ measured: true, site: "fixture" });
    try {
      const address = session.url("/markdown-streaming-bench");
      const page = await session.openPage("/markdown-streaming-bench", {}, (tab) =>
        tab.route(address, (route) =>
          route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><title>markdown streaming</title><body></body>" }),
        ),
      );
      for (const style of styles) await page.addStyleTag({ content: style });
      await page.addScriptTag({ content: script });
      /** The costs of each update of `rounds` streams per contender, after two rounds to warm up, in turns. */
      const measure = async (answer: "long" | "table", rounds: number, contenders: ContenderName[]) => {
        const runs = Object.fromEntries(contenders.map((contender) => [contender, [] as number[][]])) as Record<ContenderName, number[][]>;
        for (let round = 0; round < rounds + 2; round++) {
          const order = round % 2 ? contenders : [...contenders].reverse();
          for (const contender of order) {
            const costs = await page.evaluate(([name, text]) => window.markdownStreamingBench.streamCosts(name, text), [contender, answer] as const);
            if (round >= 2) runs[contender].push(costs);
          }
        }
        return runs;
      };
      const deltas = await page.evaluate(() => window.markdownStreamingBench.deltas);
      const perDelta = (measured: number[][], pick: (costs: number[]) => number[]) => mean(measured.map((costs) => mean(pick(costs))));
      const all = (costs: number[]) => costs;
      const runs = await measure("long", 10, ["streaming", "whole", "deltas once"]);
      const streamingLate = perDelta(runs.streaming, lastQuarter);
      const wholeLate = perDelta(runs.whole, lastQuarter);
      const onceLate = perDelta(runs["deltas once"], lastQuarter);
      const table = await measure("table", 4, ["streaming", "whole"]);
      process.stdout.write(
        [
          `a long answer in ${deltas.long} deltas, Chromium`,
          `mean cost per update, MarkdownContent streaming: ${perDelta(runs.streaming, all).toFixed(2)} ms (last quarter ${streamingLate.toFixed(2)} ms)`,
          `  the same over the first quarter: ${perDelta(runs.streaming, firstQuarter).toFixed(2)} ms`,
          `mean cost per update, whole document:            ${perDelta(runs.whole, all).toFixed(2)} ms (last quarter ${wholeLate.toFixed(2)} ms)`,
          `ratio over the last quarter: ${(streamingLate / wholeLate).toFixed(3)} (goal: at most 0.1)`,
          `each delta's own text parsed once and appended, the least any kept blocks cost: last quarter ${onceLate.toFixed(2)} ms, ratio ${(onceLate / wholeLate).toFixed(3)}`,
          `an answer of a 300-row table and a 200-item list in ${deltas.table} deltas`,
          `streaming per update, first quarter: ${perDelta(table.streaming, firstQuarter).toFixed(2)} ms, last quarter: ${perDelta(table.streaming, lastQuarter).toFixed(2)} ms`,
          `whole document per update, first quarter: ${perDelta(table.whole, firstQuarter).toFixed(2)} ms, last quarter: ${perDelta(table.whole, lastQuarter).toFixed(2)} ms`,
        ].join("\n") + "\n",
      );
    } finally {
      await session.close();
    }
  });
});
