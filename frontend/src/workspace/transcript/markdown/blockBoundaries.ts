// Where a growing markdown text has blocks that no appended text can change any more.
import { startsWithText } from "../../../foundation/text/startsWithText";

/**
 * A fence line: after its leading white space, a run of three or more backticks or tildes, or of two or
 * more dollar signs (display math); an opening run of backticks or dollar signs is followed by no more of them.
 */
export const fenceOpenPattern = /^([ \t]*)(`{3,}(?=[^`]*$)|~{3,}|\${2,}(?=[^$]*$))/;

/** A list item's first line, at the indentation of a list that is not inside another block. */
const listItemPattern = /^ {0,3}(?:[-*+]|\d+[.)])(?:\s|$)/;

interface OpenFence {
  character: string;
  length: number;
  topLevel: boolean;
}

export const isBlank = (line: string) => line.trim() === "";

/** A last line still being written that may yet become a list marker. */
const possibleListMarker = /^(?:[-*+]|\d{1,9}[.)]?)$/;

/**
 * Whether a line after a blank line can still belong to the block before that blank line: only an
 * indented line (a list item's or indented code's content) can, or a list item when that block holds a
 * list. Any other line begins a new block whatever came before: a quote or a table ends at a blank line.
 */
function continuesAcrossBlank(line: string, stillWritten: boolean, listOpen: boolean): boolean {
  if (/^[ \t]/.test(line)) return true;
  return listOpen && (listItemPattern.test(line) || (stillWritten && possibleListMarker.test(line)));
}

/** The offsets just past each block that can no longer change as text is appended, in order. */
export function stableBlockEnds(text: string): number[] {
  const lines = text.split("\n");
  // For each line, the index of the first non-blank line after it (lines.length when there is none).
  const nextNonBlank = new Array<number>(lines.length);
  for (let index = lines.length - 1, next = lines.length; index >= 0; index--) {
    nextNonBlank[index] = next;
    if (!isBlank(lines[index]!)) next = index;
  }
  const boundaries: number[] = [];
  let offset = 0;
  let fence: OpenFence | null = null;
  // Whether the block since the last boundary holds a list, which an item after a blank line continues.
  let listOpen = false;
  lines.forEach((line, index) => {
    const lineEnd = offset + line.length + 1;
    offset = lineEnd;
    const fenceLine = fenceOpenPattern.exec(line);
    if (fenceLine) {
      const [, indent, run] = fenceLine as unknown as [string, string, string];
      if (!fence) {
        fence = { character: run[0]!, length: run.length, topLevel: indent === "" };
      } else if (run[0] === fence.character && run.length >= fence.length && isBlank(line.slice(fenceLine[0].length))) {
        // A closing line still being written could grow; only a finished one ends the block.
        const finished = index < lines.length - 1;
        if (finished && fence.topLevel && indent === "") {
          boundaries.push(lineEnd);
          listOpen = false;
        }
        fence = null;
      }
      return;
    }
    if (fence) return;
    if (!isBlank(line)) {
      listOpen ||= listItemPattern.test(line);
      return;
    }
    const next = nextNonBlank[index]!;
    if (next < lines.length && !continuesAcrossBlank(lines[next]!, next === lines.length - 1, listOpen)) {
      boundaries.push(lineEnd);
      listOpen = false;
    }
  });
  return boundaries;
}

interface ScanState {
  fence: OpenFence | null;
  listOpen: boolean;
  /** The ends of the blank lines outside fences since the last line with text: whether each ends a block
   * waits on the next line with text. */
  blanks: number[];
}

/** Takes in one line of text (not blank, or a fence line): the blank lines before it end blocks or not, and
 * it may open or close a fence. Answers the boundaries it gives. */
function takeLine(state: ScanState, line: string, lineEnd: number, finished: boolean): number[] {
  const boundaries: number[] = [];
  for (const blank of state.blanks) {
    if (!continuesAcrossBlank(line, !finished, state.listOpen)) {
      boundaries.push(blank);
      state.listOpen = false;
    }
  }
  state.blanks = [];
  const fenceLine = fenceOpenPattern.exec(line);
  if (fenceLine) {
    const [, indent, run] = fenceLine as unknown as [string, string, string];
    if (!state.fence) {
      state.fence = { character: run[0]!, length: run.length, topLevel: indent === "" };
    } else if (run[0] === state.fence.character && run.length >= state.fence.length && isBlank(line.slice(fenceLine[0].length))) {
      if (finished && state.fence.topLevel && indent === "") {
        boundaries.push(lineEnd);
        state.listOpen = false;
      }
      state.fence = null;
    }
    return boundaries;
  }
  if (!state.fence) state.listOpen ||= listItemPattern.test(line);
  return boundaries;
}

/**
 * `stableBlockEnds` of a text that grows, one call per length, each looking only at the lines it had not
 * taken in yet: the lines that end in a line feed are taken in for good, and only the last, still being
 * written, is looked at again. A text that does not extend the one before is scanned from its start.
 */
export function createBlockEndScanner(): (text: string) => number[] {
  let taken = "";
  let state: ScanState = { fence: null, listOpen: false, blanks: [] };
  let boundaries: number[] = [];
  return (text) => {
    if (!startsWithText(text, taken)) {
      taken = "";
      state = { fence: null, listOpen: false, blanks: [] };
      boundaries = [];
    }
    let offset = taken.length;
    for (let lineFeed = text.indexOf("\n", offset); lineFeed >= 0; lineFeed = text.indexOf("\n", offset)) {
      const line = text.slice(offset, lineFeed);
      const lineEnd = lineFeed + 1;
      if (!isBlank(line)) boundaries.push(...takeLine(state, line, lineEnd, true));
      else if (!state.fence) state.blanks.push(lineEnd);
      offset = lineEnd;
    }
    taken = text.slice(0, offset);
    // The line still being written ends no block of its own, but may end those before it.
    const last = text.slice(offset);
    if (isBlank(last)) return boundaries;
    return [...boundaries, ...takeLine({ ...state, blanks: [...state.blanks] }, last, text.length + 1, false)];
  };
}
