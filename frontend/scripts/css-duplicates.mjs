#!/usr/bin/env node
// Finds runs of identical style lines repeated between the style sheets of src/: a run of six or more
// lines (whitespace collapsed, blank lines skipped) that two files both hold means a look is declared
// twice, and belongs in the shared primitives instead. Prints every run and exits 1 when any is found.
//
//   node scripts/css-duplicates.mjs [--min N] [directory]
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const frontend = dirname(dirname(fileURLToPath(import.meta.url)));

/** The style sheets under a directory, by path. */
export function styleSheets(directory) {
  const found = [];
  for (const entry of readdirSync(directory, { withFileTypes: true })) {
    const path = join(directory, entry.name);
    if (entry.isDirectory()) found.push(...styleSheets(path));
    else if (entry.name.endsWith(".css")) found.push(path);
  }
  return found.sort();
}

/** A sheet's lines as compared: whitespace collapsed, blank lines left out, each with its line number. */
export function comparableLines(text) {
  const lines = [];
  text.split("\n").forEach((raw, index) => {
    const line = raw.trim().replace(/\s+/g, " ");
    if (line !== "") lines.push({ text: line, number: index + 1 });
  });
  return lines;
}

/** Every maximal run of at least `minimum` equal lines between two different sheets:
 * `{ a, b, aStart, bStart, length, lines }` with line numbers of the files as written. */
export function duplicateRuns(sheets, minimum = 6) {
  const runs = [];
  for (let i = 0; i < sheets.length; i += 1) {
    for (let j = i + 1; j < sheets.length; j += 1) {
      const a = sheets[i].lines;
      const b = sheets[j].lines;
      // Run length ending at (x, y) along each diagonal; one row kept at a time.
      let previous = new Uint32Array(b.length + 1);
      for (let x = 0; x <= a.length; x += 1) {
        const current = new Uint32Array(b.length + 1);
        for (let y = 0; y <= b.length; y += 1) {
          const same = x < a.length && y < b.length && a[x].text === b[y].text;
          if (same) current[y + 1] = previous[y] + 1;
          // A run ends where the diagonal stops matching.
          const length = y > 0 ? previous[y] : 0;
          if (length >= minimum && !same) {
            const aStart = x - length;
            const bStart = y - length;
            runs.push({
              a: sheets[i].name,
              b: sheets[j].name,
              aStart: a[aStart].number,
              bStart: b[bStart].number,
              length,
              lines: a.slice(aStart, x).map((line) => line.text),
            });
          }
        }
        previous = current;
      }
    }
  }
  return runs;
}

function main(argv) {
  let minimum = 6;
  let directory = join(frontend, "src");
  for (let index = 0; index < argv.length; index += 1) {
    if (argv[index] === "--min") minimum = Number(argv[++index]);
    else directory = resolve(argv[index]);
  }
  const sheets = styleSheets(directory).map((path) => ({
    name: relative(frontend, path),
    lines: comparableLines(readFileSync(path, "utf8")),
  }));
  const runs = duplicateRuns(sheets, minimum);
  for (const run of runs) {
    console.log(`${run.a}:${run.aStart} = ${run.b}:${run.bStart} (${run.length} lines)`);
    for (const line of run.lines) console.log(`    ${line}`);
  }
  const pairs = new Set(runs.map((run) => `${run.a}\n${run.b}`)).size;
  console.log(`${runs.length} repeated runs of ${minimum}+ style lines between ${pairs} pairs of files in ${relative(frontend, directory) || "."}`);
  return runs.length === 0 ? 0 : 1;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) process.exit(main(process.argv.slice(2)));
