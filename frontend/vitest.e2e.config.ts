import { defineConfig } from "vitest/config";

// The browser tests: a real Chromium against the frontend served by the shell's asset code.
// They need the C++ build first (scripts/test.sh runs them after it).
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    // Ceilings for hangs, not pacing: a test waits on conditions, and two processors shared with other builds,
    // shards and whatever else the machine does can make each step take seconds; every screenshot state is
    // also audited in both themes. The longest tests take about 45 s there.
    testTimeout: 180_000,
    hookTimeout: 240_000,
    // Every file starts its own servers and browser; one at a time keeps a small machine responsive.
    fileParallelism: false,
    // A condition the page reaches in a blink on a quiet machine can take seconds on a busy one: a run's
    // answer, the markdown worker's tree.
    expect: { poll: { timeout: 30_000 } },
  },
});
