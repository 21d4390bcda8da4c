// Lints every TypeScript source of the frontend: the application root, the foundation, the workspace and
// settings views, the browser tests and the build's own configuration. It also holds the layer rule of
// README.md: foundation/ imports no layer above it, workspace/ and settings/ import only foundation/ and
// themselves, nothing imports app/, production code imports no test plumbing, and no imports go in a circle.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";
import { noImportCycle } from "./eslint-rules/noImportCycle.js";

/** What each layer of src/ may not import, by the top folders of src/. */
const forbiddenLayers = {
  foundation: { folders: ["workspace", "settings", "app"], message: "foundation/ is the bottom layer: it imports nothing from workspace/, settings/ or app/." },
  workspace: { folders: ["settings", "app"], message: "workspace/ imports only foundation/ and its own files: move what settings/ shares with it to foundation/." },
  settings: { folders: ["workspace", "app"], message: "settings/ imports only foundation/ and its own files: move what workspace/ shares with it to foundation/." },
  app: { folders: [], message: "" },
};

const testPlumbing = {
  regex: "(^|/)(testing|e2e)(/|$)",
  message: "Only tests import test plumbing (testing/ folders and e2e/).",
};
const testFiles = ["**/*.test.{ts,tsx}", "**/testing/**"];

const sourceRoot = fileURLToPath(new URL("src/", import.meta.url));

/** How many folders deep below src/{layer}/ the layer's files go. */
function deepestFolder(folder) {
  const below = fs.readdirSync(folder, { withFileTypes: true }).filter((entry) => entry.isDirectory());
  return Math.max(0, ...below.map((entry) => 1 + deepestFolder(path.join(folder, entry.name))));
}

// A specifier is relative, so whether "../../workspace/…" leaves the layer depends on how deep the
// importing file sits: one block per depth, each naming the top folders of src/ exactly.
const layerBlocks = Object.entries(forbiddenLayers).flatMap(([layer, { folders, message }]) =>
  Array.from({ length: deepestFolder(path.join(sourceRoot, layer)) + 1 }, (_, depth) => {
    const files = [`src/${layer}/${"*/".repeat(depth)}*.{ts,tsx}`];
    const layerPatterns =
      folders.length === 0 ? [] : [{ regex: `^(\\.\\./){${depth + 1}}(${folders.join("|")})(/|$)`, message }];
    return [
      { files, rules: { "no-restricted-imports": ["error", { patterns: layerPatterns }] } },
      { files, ignores: testFiles, rules: { "no-restricted-imports": ["error", { patterns: [...layerPatterns, testPlumbing] }] } },
    ];
  }).flat(),
);

export default tseslint.config(
  {
    files: ["src/**/*.{ts,tsx}", "e2e/**/*.{ts,tsx}", "vite-plugins/**/*.ts", "*.config.ts", "vitest.setup.ts"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    plugins: { "react-hooks": reactHooks, layers: { rules: { "no-import-cycle": noImportCycle } } },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      "layers/no-import-cycle": "error",
    },
  },
  { files: ["src/*.{ts,tsx}"], ignores: testFiles, rules: { "no-restricted-imports": ["error", { patterns: [testPlumbing] }] } },
  ...layerBlocks,
);
