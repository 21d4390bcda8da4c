// How the markdown pipeline's time grows with the text: ordinary documentation (the README files of the
// frontend's packages, frontend/e2e/harness/ordinaryMarkdown.ts) of 100 KB, 300 KB and 1 MB parsed as the
// markdown worker parses it, each from nothing (no block of it parsed before), in rounds that alternate the
// sizes. Node with the packages' production builds, as the page's worker runs them. Prints the samples as
// `F13 {json}`, never fails on them.
//   cd frontend && npm run bench:parse
import { ordinaryMarkdown } from "../frontend/e2e/harness/ordinaryMarkdown";
import { createBlockTrees, parseMarkdown } from "../frontend/src/workspace/transcript/markdown/markdownPipeline";

const rounds = Number(process.env.QM_BENCH_ROUNDS ?? 7);
const sizes = { "100K": 100_000, "300K": 300_000, "1M": 1_000_000 } as const;
type Size = keyof typeof sizes;

describe("markdown parsing", () => {
  it("prints the figures", () => {
    const texts = Object.fromEntries(Object.entries(sizes).map(([size, length]) => [size, ordinaryMarkdown(length)])) as Record<Size, string>;
    const order = Object.keys(sizes) as Size[];
    const samples = Object.fromEntries(order.map((size) => [size, [] as number[]])) as Record<Size, number[]>;
    // The chain's code is compiled once, as in a worker that has parsed a text before.
    parseMarkdown(texts["100K"], "chat", createBlockTrees());
    for (let round = 0; round < rounds; round++) {
      for (const size of round % 2 ? [...order].reverse() : order) {
        const started = performance.now();
        const parsed = parseMarkdown(texts[size], "chat", createBlockTrees());
        samples[size].push(performance.now() - started);
        if (parsed.kind !== "tree") throw new Error(`${size} of documentation was not formatted: ${JSON.stringify(parsed)}`);
      }
    }
    const characters = Object.fromEntries(order.map((size) => [size, texts[size].length]));
    console.log(`F13 ${JSON.stringify({ ...samples, characters })}`);
  });
});
