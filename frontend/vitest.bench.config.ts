import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The benchmarks of the repository's bench/ folder that run in the frontend's test environment:
// npm run bench. Never part of the tests.
const frontend = fileURLToPath(new URL(".", import.meta.url));

export default defineConfig({
  plugins: [react()],
  // Beside the frontend's other caches, not in a node_modules folder at the repository's root.
  cacheDir: `${frontend}node_modules/.vite`,
  // bench/ lies outside this package: its imports resolve from here.
  resolve: { alias: [{ find: /^(react|react-dom|react-markdown|@testing-library\/react)(\/.*)?$/, replacement: `${frontend}node_modules/$1$2` }] },
  server: { fs: { allow: [fileURLToPath(new URL("..", import.meta.url))] } },
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    environment: "jsdom",
    include: ["bench/**/*.bench.tsx"],
    benchmark: { include: ["bench/**/*.bench.tsx"] },
  },
});
