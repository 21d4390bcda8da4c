// Ordinary markdown, as people write it: the documentation of the packages the frontend installs (their
// README files, in the lockfile's order), so the same lockfile gives the same texts. It holds headings,
// prose, lists, tables, link definitions, raw HTML and code blocks quoting HTML.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { stableBlockEnds } from "../../src/workspace/transcript/markdown/blockBoundaries";

const frontend = fileURLToPath(new URL("../..", import.meta.url));

interface LockedPackage {
  optional?: boolean;
  os?: string[];
  cpu?: string[];
}

let readmes: string[] | null = null;

/** The README of every package in the lockfile, in its order; packages for one system only are left out,
 * so that every machine reads the same texts. */
export function packageReadmes(): string[] {
  if (readmes) return readmes;
  const lock = JSON.parse(readFileSync(join(frontend, "package-lock.json"), "utf8")) as { packages: Record<string, LockedPackage> };
  readmes = [];
  for (const [path, locked] of Object.entries(lock.packages)) {
    if (!path || locked.optional || locked.os || locked.cpu) continue;
    const folder = join(frontend, path);
    if (!existsSync(folder)) continue;
    const name = readdirSync(folder).find((file) => file.toLowerCase() === "readme.md");
    if (name) readmes.push(readFileSync(join(folder, name), "utf8").replaceAll("\r\n", "\n").trim());
  }
  return readmes;
}

/** About `length` characters of documentation, ended at the last block boundary before it. */
export function ordinaryMarkdown(length: number): string {
  const parts: string[] = [];
  let size = 0;
  for (const readme of packageReadmes()) {
    if (size >= length) break;
    parts.push(readme);
    size += readme.length + 2;
  }
  if (size < length) throw new Error(`the installed packages' documentation holds ${size} characters, fewer than ${length}`);
  const text = `${parts.join("\n\n")}\n`;
  const end = stableBlockEnds(text.slice(0, length)).at(-1) ?? length;
  return text.slice(0, end);
}
