import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The markdown pipeline's benchmark of the repository's bench/ folder, in Node: npm run bench:parse. The
// packages' production builds, as the page's markdown worker runs them, not their development builds with
// their checks. Never part of the tests.
process.env.NODE_ENV = "production";

export default defineConfig({
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: ["bench/markdown-parse.ts"],
    environment: "node",
    globals: true,
    testTimeout: 1_800_000,
  },
});
