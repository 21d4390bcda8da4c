import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The explorer benchmark of the repository's bench/ folder, in the browser tests' harness:
// npm run bench:explorer. Never part of the tests.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: ["bench/explorer-large-folder.ts"],
    environment: "node",
    globals: true,
    testTimeout: 900_000,
    hookTimeout: 120_000,
  },
});
