// Where a growing markdown text has blocks that no appended text can change any more.

/** A fence line: after its leading white space, a run of three or more backticks or tildes. */
export const fenceOpenPattern = /^([ \t]*)(`{3,}|~{3,})/;

/** A line that continues a list, quote, table or indented block across a blank line. */
export const blockContinuationPattern = /^(?: {0,3}(?:[-*+]|\d+[.)])(?:\s|$)| {0,3}[>|]|(?:\t| {4,})\S)/;

interface OpenFence {
  character: string;
  length: number;
  topLevel: boolean;
}

const isBlank = (line: string) => line.trim() === "";

/** A last line still being written that may yet become a list marker. */
const possibleListMarker = /^(?:[-*+]|\d{1,9}[.)]?)$/;

/**
 * Whether a line after a blank line can still belong to the block before that blank line: only an
 * indented line (a list item's or indented code's content) or a list, quote or table line can. Any
 * other line begins a new block whatever came before, so a finished list or table ends there.
 */
function continuesAcrossBlank(line: string, stillWritten: boolean): boolean {
  return /^[ \t]/.test(line) || blockContinuationPattern.test(line) || (stillWritten && possibleListMarker.test(line));
}

/** The offset just past the last block that can no longer change as text is appended, or 0. */
export function lastStableBlockEnd(text: string): number {
  const lines = text.split("\n");
  // For each line, the index of the first non-blank line after it (lines.length when there is none).
  const nextNonBlank = new Array<number>(lines.length);
  for (let index = lines.length - 1, next = lines.length; index >= 0; index--) {
    nextNonBlank[index] = next;
    if (!isBlank(lines[index]!)) next = index;
  }
  let boundary = 0;
  let offset = 0;
  let fence: OpenFence | null = null;
  lines.forEach((line, index) => {
    const lineEnd = offset + line.length + 1;
    offset = lineEnd;
    const fenceLine = fenceOpenPattern.exec(line);
    if (fenceLine) {
      const [, indent, run] = fenceLine as unknown as [string, string, string];
      if (!fence) {
        fence = { character: run[0]!, length: run.length, topLevel: indent === "" };
      } else if (run[0] === fence.character && run.length >= fence.length) {
        // A closing line still being written could grow; only a finished one ends the block.
        const finished = index < lines.length - 1;
        if (finished && fence.topLevel && indent === "") boundary = lineEnd;
        fence = null;
      }
      return;
    }
    if (fence || !isBlank(line)) return;
    const next = nextNonBlank[index]!;
    if (next < lines.length && !continuesAcrossBlank(lines[next]!, next === lines.length - 1)) boundary = lineEnd;
  });
  return boundary;
}
