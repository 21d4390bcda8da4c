import react from "@vitejs/plugin-react";
import { availableParallelism } from "node:os";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import { configDefaults } from "vitest/config";
import { applicationIcons } from "./vite-plugins/applicationIcons.ts";
import { designTokens } from "./vite-plugins/designTokens.ts";

const repositoryRoot = fileURLToPath(new URL("..", import.meta.url));
const sourceFile = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// The modules the page fetches on first use keep these names whatever their source files are called.
const lazyModuleNames = new Map([
  [sourceFile("src/workspace/resourcePane/pdfPreview/PdfPagePreview.tsx"), "MobilePdfPreview"],
  [sourceFile("src/foundation/shellOpenDialog.ts"), "dist-js"],
]);

// rehype-katex turns KaTeX's markup into a tree with this package, whose browser build parses it through a
// template element: the page's policy then reports every inline style of the markup as a violation. Its
// portable build parses with parse5 and never touches the document.
const htmlToTreeWithoutDocument = fileURLToPath(new URL("node_modules/hast-util-from-html-isomorphic/index.js", import.meta.url));
// The markdown worker has no document, through which the entity decoder's browser build decodes: it gets
// the decoder's own table.
const entitiesWithoutDocument = fileURLToPath(new URL("node_modules/decode-named-character-reference/index.js", import.meta.url));

// Tests of the markdown pipeline as the page's worker runs it, thousands of parses each.
const asShipped = ["src/workspace/transcript/markdown/oneDocument*.test.ts"];

export default defineConfig({
  plugins: [react(), designTokens(), applicationIcons(`${repositoryRoot}icons`)],
  resolve: {
    alias: [{ find: /^hast-util-from-html-isomorphic$/, replacement: htmlToTreeWithoutDocument }],
  },
  worker: {
    format: "es",
    plugins: () => [
      {
        name: "entities-without-document",
        enforce: "pre",
        resolveId: (source) => (source === "decode-named-character-reference" ? entitiesWithoutDocument : null),
      },
    ],
  },
  build: {
    // The shell embeds the build from the repository's dist/ folder.
    outDir: `${repositoryRoot}dist`,
    emptyOutDir: true,
    rolldownOptions: {
      output: {
        chunkFileNames: (chunk) => `assets/${lazyModuleNames.get(chunk.facadeModuleId ?? "") ?? "[name]"}-[hash].js`,
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./vitest.setup.ts"],
    // Each file still gets a fresh context and document, without a fresh process: that start-up was
    // most of the suite's processor time. Objects made by Node itself (a fetch reply's parse error) then
    // come from another realm than the test's, so tests compare such errors by name.
    pool: "vmForks",
    // A single worker (the default on two processors) runs the files without that isolation: from the
    // second file on, the testing library's hooks were gone and earlier files' globals were still there.
    maxWorkers: Math.max(2, availableParallelism() - 1),
    // A worker keeps what the files it ran leave in its heap: given a fresh process past this, each full
    // collection (the memory tests make them) marks a heap of hundreds of megabytes less.
    vmMemoryLimit: "512MB",
    // Ceilings for hangs on two processors shared with other work: a component's first test pays for its
    // imports, which alone can pass 5 s there, and a hook that renders a page may take as long; a test that
    // parses megabytes of markdown took a minute there beside the browser tests.
    testTimeout: 180_000,
    hookTimeout: 60_000,
    projects: [
      {
        extends: true,
        test: {
          name: "frontend",
          include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.mjs"],
          // They need the runtime binary: npm run test:integration.
          exclude: [...configDefaults.exclude, "src/**/*.integration.test.ts", ...asShipped],
        },
      },
      {
        extends: true,
        test: {
          name: "as shipped",
          include: asShipped,
          environment: "node",
          // Their parses make trees that mostly die young: a larger young generation promotes fewer of them
          // to the heap that full collections mark (a tenth of these files' processor time; the component
          // files, whose objects live longer, grew dearer with it).
          execArgv: ["--max-semi-space-size=64"],
        },
        // Without the development condition: the parser's production build, which the markdown worker runs,
        // not its development build, whose checks make each of these tests' thousands of parses more than twice as dear.
        plugins: [
          {
            name: "production-builds",
            configResolved(config) {
              const { conditions } = config.ssr.resolve as { conditions: string[] };
              conditions.splice(0, conditions.length, ...conditions.filter((condition) => condition !== "development|production"));
            },
          },
        ],
      },
    ],
  },
});
