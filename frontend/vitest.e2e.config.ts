import { defineConfig } from "vitest/config";

// The browser tests: a real Chromium against the frontend served by the shell's asset code.
// They need the C++ build first (scripts/test.sh runs them after it).
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    // Every screenshot state is also audited for accessibility in both themes: seconds each on a busy machine.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // Every file starts its own servers and browser; one at a time keeps a small machine responsive.
    fileParallelism: false,
    // A condition the page reaches in a blink on a quiet machine can take seconds on a busy one.
    expect: { poll: { timeout: 10_000 } },
  },
});
