import { defineConfig } from "vitest/config";

// The browser tests: a real Chromium against the frontend served by the shell's asset code.
// They need the C++ build first (scripts/test.sh runs them after it).
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    // Ceilings, not pacing: a test waits on conditions, and a machine busy with other builds and shards
    // can make each step take seconds; every screenshot state is also audited in both themes.
    testTimeout: 90_000,
    hookTimeout: 120_000,
    // Every file starts its own servers and browser; one at a time keeps a small machine responsive.
    fileParallelism: false,
    // A condition the page reaches in a blink on a quiet machine can take seconds on a busy one.
    expect: { poll: { timeout: 20_000 } },
  },
});
