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

/** The offset just past the last block that can no longer change as text is appended, or 0. */
export function lastStableBlockEnd(text: string): number {
  const lines = text.split("\n");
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
    const next = lines.slice(index + 1).find((candidate) => !isBlank(candidate));
    const previous = index > 0 ? lines[index - 1]! : "";
    if (next !== undefined && !blockContinuationPattern.test(previous) && !blockContinuationPattern.test(next)) {
      boundary = lineEnd;
    }
  });
  return boundary;
}
