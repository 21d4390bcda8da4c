import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The hostile-content benchmark of the repository's bench/ folder (and beside it long answers streaming), in
// the browser tests' harness: npm run bench:hostile. Never part of the tests.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: ["bench/hostile-content.ts"],
    environment: "node",
    globals: true,
    testTimeout: 3_600_000,
    hookTimeout: 120_000,
  },
});
