import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import { configDefaults } from "vitest/config";
import { designTokens } from "./vite-plugins/designTokens.ts";

const repositoryRoot = fileURLToPath(new URL("..", import.meta.url));

export default defineConfig({
  plugins: [react(), designTokens()],
  build: {
    // The shell embeds the build from the repository's dist/ folder.
    outDir: `${repositoryRoot}dist`,
    emptyOutDir: true,
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./vitest.setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    // They need the runtime binary: npm run test:integration.
    exclude: [...configDefaults.exclude, "src/**/*.integration.test.ts"],
  },
});
