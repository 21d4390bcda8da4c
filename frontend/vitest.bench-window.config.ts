import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The window figures of the repository's bench/ folder: the page in the real application beside Chromium, in the
// browser tests' harness: npm run bench:window. Never part of the tests.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: ["bench/window-figures.ts"],
    environment: "node",
    globals: true,
    testTimeout: 14_400_000,
    hookTimeout: 120_000,
  },
});
