import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The long-conversation benchmark of the repository's bench/ folder, in the browser tests' harness:
// npm run bench:conversation. Never part of the tests.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: ["bench/long-conversation.ts"],
    environment: "node",
    globals: true,
    testTimeout: 1_800_000,
    hookTimeout: 120_000,
  },
});
