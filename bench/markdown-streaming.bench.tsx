// Streaming a long answer into chat markdown: the cost of each update when the finished blocks are kept
// (`MarkdownContent streaming`) against parsing the whole content again at every delta. The goal is a
// ratio of at most 0.1 over the last quarter of the deltas; it is printed, not asserted.
import { act, cleanup, render } from "@testing-library/react";
import { bench, describe } from "vitest";
import { createInlineMarkdownParser } from "../frontend/src/workspace/markdown/inlineMarkdownParser";
import { MarkdownContent } from "../frontend/src/workspace/markdown/MarkdownContent";
import { installMarkdownParser } from "../frontend/src/workspace/markdown/markdownParser";
import { deltaPrefixes, longAnswer } from "./markdown-streaming-answer";

const prefixes = deltaPrefixes(longAnswer());

/** The time of every update of one whole stream. */
function streamCosts(streaming: boolean): number[] {
  // Parsed in place (there are no workers here), by a fresh parser each stream.
  installMarkdownParser(createInlineMarkdownParser());
  const costs: number[] = [];
  const view = render(<MarkdownContent key={String(streaming)} content="" streaming={streaming} />);
  for (const content of prefixes) {
    const start = performance.now();
    act(() => view.rerender(<MarkdownContent key={String(streaming)} content={content} streaming={streaming} />));
    costs.push(performance.now() - start);
  }
  cleanup();
  return costs;
}

const mean = (values: number[]) => values.reduce((sum, value) => sum + value, 0) / values.length;
const lastQuarter = (values: number[]) => values.slice(Math.floor((values.length * 3) / 4));
const collected = { streaming: [] as number[][], whole: [] as number[][] };

describe(`a long answer in ${prefixes.length} deltas`, () => {
  bench("MarkdownContent streaming", () => void collected.streaming.push(streamCosts(true)), { iterations: 10, warmupIterations: 2 });
  bench("whole document at every delta", () => void collected.whole.push(streamCosts(false)), {
    iterations: 10,
    warmupIterations: 2,
    // Called after the warm-up and after the measured runs; the second time both contenders are done.
    teardown: (_task, mode) => {
      if (mode === "run") report();
    },
  });
});

function report(): void {
  const perDelta = (runs: number[][], pick: (costs: number[]) => number[]) => mean(runs.map((costs) => mean(pick(costs))));
  const all = (costs: number[]) => costs;
  const streamingLate = perDelta(collected.streaming, lastQuarter);
  const wholeLate = perDelta(collected.whole, lastQuarter);
  process.stdout.write(
    [
      `mean cost per update, MarkdownContent streaming: ${perDelta(collected.streaming, all).toFixed(2)} ms (last quarter ${streamingLate.toFixed(2)} ms)`,
      `mean cost per update, whole document:            ${perDelta(collected.whole, all).toFixed(2)} ms (last quarter ${wholeLate.toFixed(2)} ms)`,
      `ratio over the last quarter: ${(streamingLate / wholeLate).toFixed(3)} (goal: at most 0.1)`,
    ].join("\n") + "\n",
  );
}
