import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The markdown streaming benchmark of the repository's bench/ folder in Chromium, through the browser
// tests' harness: npm run bench:markdown. Never part of the tests.
const frontend = fileURLToPath(new URL(".", import.meta.url));

export default defineConfig({
  // bench/ lies outside this package: the build tools it uses resolve from here.
  resolve: { alias: [{ find: /^(vite|@vitejs\/plugin-react)$/, replacement: `${frontend}node_modules/$1` }] },
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: ["bench/markdown-streaming-browser.ts"],
    environment: "node",
    globals: true,
    testTimeout: 900_000,
    hookTimeout: 120_000,
  },
});
