// Reports an import that closes a circle of relative imports between the TypeScript files of the
// frontend. Every import counts, type-only and `import()` ones included: a circle through a type still
// ties the files' meaning together, and a reader has no bottom to start from.
import fs from "node:fs";
import path from "node:path";
import ts from "typescript";

const candidateSuffixes = ["", ".ts", ".tsx", "/index.ts", "/index.tsx"];
// A file's imports are read again once they are older than this, for editors that lint as one types.
const freshnessMs = 1000;
const importsByFile = new Map();

function isFile(file) {
  try {
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

/** The TypeScript file a relative specifier names, or null for a package, a style sheet or data. */
function resolveSpecifier(fromFile, specifier) {
  if (!specifier.startsWith("./") && !specifier.startsWith("../")) return null;
  const base = path.resolve(path.dirname(fromFile), specifier.split("?")[0]);
  for (const suffix of candidateSuffixes) {
    const candidate = base + suffix;
    if (/\.tsx?$/.test(candidate) && isFile(candidate)) return candidate;
  }
  return null;
}

function referencesIn(text) {
  return ts.preProcessFile(text, true, true).importedFiles;
}

function importsOf(file, now) {
  const cached = importsByFile.get(file);
  if (cached && now - cached.checkedAt < freshnessMs) return cached.imports;
  let stat;
  try {
    stat = fs.statSync(file);
  } catch {
    return [];
  }
  if (cached && cached.mtimeMs === stat.mtimeMs) {
    cached.checkedAt = now;
    return cached.imports;
  }
  const imports = [];
  for (const reference of referencesIn(fs.readFileSync(file, "utf8"))) {
    const target = resolveSpecifier(file, reference.fileName);
    if (target !== null) imports.push(target);
  }
  importsByFile.set(file, { checkedAt: now, mtimeMs: stat.mtimeMs, imports });
  return imports;
}

/** The files from `start` on to `goal` along imports, or null; files in `dead` are known not to reach it. */
function pathBetween(start, goal, dead, now) {
  const previous = new Map([[start, null]]);
  const queue = [start];
  for (let index = 0; index < queue.length; index++) {
    const file = queue[index];
    if (file === goal) {
      const steps = [];
      for (let step = file; step !== null; step = previous.get(step)) steps.unshift(step);
      return steps;
    }
    for (const next of importsOf(file, now)) {
      if (previous.has(next) || dead.has(next)) continue;
      previous.set(next, file);
      queue.push(next);
    }
  }
  for (const file of queue) dead.add(file);
  return null;
}

export const noImportCycle = {
  meta: {
    type: "problem",
    docs: { description: "Disallow relative imports that lead back to the importing file" },
    schema: [],
    messages: { cycle: "Import cycle: {{cycle}}" },
  },
  create(context) {
    const file = context.filename;
    if (!/\.tsx?$/.test(file)) return {};
    return {
      Program() {
        const now = Date.now();
        const dead = new Set();
        const { sourceCode } = context;
        for (const reference of referencesIn(sourceCode.text)) {
          const target = resolveSpecifier(file, reference.fileName);
          if (target === null) continue;
          const steps = target === file ? [file] : pathBetween(target, file, dead, now);
          if (steps === null) continue;
          const cycle = [file, ...steps].map((step) => path.relative(context.cwd, step)).join(" → ");
          context.report({
            loc: { start: sourceCode.getLocFromIndex(reference.pos), end: sourceCode.getLocFromIndex(reference.end) },
            messageId: "cycle",
            data: { cycle },
          });
        }
      },
    };
  },
};
