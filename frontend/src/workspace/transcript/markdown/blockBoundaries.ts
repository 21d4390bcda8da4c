// Where a growing markdown text has blocks that no appended text can change any more.
import { startsWithText } from "../../../foundation/text/startsWithText";

/**
 * A fence line: after its leading white space, a run of three or more backticks or tildes, or of two or
 * more dollar signs (display math); an opening run of backticks or dollar signs is followed by no more of them.
 */
export const fenceOpenPattern = /^([ \t]*)(`{3,}(?=[^`]*$)|~{3,}|\${2,}(?=[^$]*$))/;
/** The same without display math: where dollar signs are text (documents). */
const codeFenceOpenPattern = /^([ \t]*)(`{3,}(?=[^`]*$)|~{3,})/;

/** HTML whose block ends only at its closing mark, blank lines or not: how it begins, and the mark that ends it. */
export const closedHtmlBlocks: readonly (readonly [start: RegExp, end: RegExp])[] = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?=[\s>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![A-Za-z]/, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];

/** The mark that ends the HTML block that `line` opens and does not close, or none. */
function openedHtml(line: string): RegExp | null {
  if (!/^ {0,3}</.test(line)) return null;
  for (const [start, end] of closedHtmlBlocks) {
    const found = start.exec(line);
    if (found) return end.test(line.slice(found[0].length)) ? null : end;
  }
  return null;
}

/** A list item's first line, at the indentation of a list that is not inside another block. */
const listItemPattern = /^ {0,3}(?:[-*+]|\d+[.)])(?:\s|$)/;

interface OpenFence {
  character: string;
  length: number;
  topLevel: boolean;
}

/** What a line ends the HTML block that is open with, and what it opens or closes itself. */
interface Fencing {
  fence: OpenFence | null;
  /** The mark that ends an open HTML block, whose lines (blank ones too) are its content. */
  html: RegExp | null;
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

/**
 * Takes one line that is not blank, or any line while an HTML block is open: whether it is content of a fence
 * or an HTML block (or opens or closes one), and the offset that closing a top-level fence on a finished line
 * makes a boundary.
 */
function takeFencing(state: Fencing, line: string, lineEnd: number, finished: boolean, dollars: boolean): { fenced: boolean; boundary: number | null } {
  if (state.html) {
    if (state.html.test(line)) state.html = null;
    return { fenced: true, boundary: null };
  }
  const fenceLine = (dollars ? fenceOpenPattern : codeFenceOpenPattern).exec(line);
  if (fenceLine) {
    const [, indent, run] = fenceLine as unknown as [string, string, string];
    let boundary: number | null = null;
    if (!state.fence) {
      state.fence = { character: run[0]!, length: run.length, topLevel: indent === "" };
    } else if (run[0] === state.fence.character && run.length >= state.fence.length && isBlank(line.slice(fenceLine[0].length))) {
      // A closing line still being written could grow; only a finished one ends the block.
      if (finished && state.fence.topLevel && indent === "") boundary = lineEnd;
      state.fence = null;
    }
    return { fenced: true, boundary };
  }
  if (state.fence) return { fenced: true, boundary: null };
  state.html = openedHtml(line);
  return { fenced: state.html !== null, boundary: null };
}

/** The offsets just past each block that can no longer change as text is appended, in order; `dollars` says
 * whether dollar signs fence display math. */
export function stableBlockEnds(text: string, dollars = true): number[] {
  const lines = text.split("\n");
  // For each line, the index of the first non-blank line after it (lines.length when there is none).
  const nextNonBlank = new Array<number>(lines.length);
  for (let index = lines.length - 1, next = lines.length; index >= 0; index--) {
    nextNonBlank[index] = next;
    if (!isBlank(lines[index]!)) next = index;
  }
  const boundaries: number[] = [];
  let offset = 0;
  const fencing: Fencing = { fence: null, html: null };
  // Whether the block since the last boundary holds a list, which an item after a blank line continues.
  let listOpen = false;
  lines.forEach((line, index) => {
    const lineEnd = offset + line.length + 1;
    offset = lineEnd;
    if (isBlank(line) && !fencing.html) {
      if (fencing.fence) return;
      const next = nextNonBlank[index]!;
      if (next < lines.length && !continuesAcrossBlank(lines[next]!, next === lines.length - 1, listOpen)) {
        boundaries.push(lineEnd);
        listOpen = false;
      }
      return;
    }
    const { fenced, boundary } = takeFencing(fencing, line, lineEnd, index < lines.length - 1, dollars);
    if (boundary !== null) {
      boundaries.push(boundary);
      listOpen = false;
    }
    if (!fenced) listOpen ||= listItemPattern.test(line);
  });
  return boundaries;
}

interface ScanState extends Fencing {
  listOpen: boolean;
  /** The ends of the blank lines outside fences since the last line with text: whether each ends a block
   * waits on the next line with text. */
  blanks: number[];
}

/** Takes in one line of text (not blank, or any line of an open HTML block): the blank lines before it end
 * blocks or not, and it may open or close a fence or an HTML block. Answers the boundaries it gives. */
function takeLine(state: ScanState, line: string, lineEnd: number, finished: boolean): number[] {
  const boundaries: number[] = [];
  for (const blank of state.blanks) {
    if (!continuesAcrossBlank(line, !finished, state.listOpen)) {
      boundaries.push(blank);
      state.listOpen = false;
    }
  }
  state.blanks = [];
  const { fenced, boundary } = takeFencing(state, line, lineEnd, finished, true);
  if (boundary !== null) {
    boundaries.push(boundary);
    state.listOpen = false;
  }
  if (!fenced) state.listOpen ||= listItemPattern.test(line);
  return boundaries;
}

/**
 * `stableBlockEnds` of a text that grows, one call per length, each looking only at the lines it had not
 * taken in yet: the lines that end in a line feed are taken in for good, and only the last, still being
 * written, is looked at again. A text that does not extend the one before is scanned from its start.
 */
export function createBlockEndScanner(): (text: string) => number[] {
  let taken = "";
  let state: ScanState = { fence: null, html: null, listOpen: false, blanks: [] };
  let boundaries: number[] = [];
  return (text) => {
    if (!startsWithText(text, taken)) {
      taken = "";
      state = { fence: null, html: null, listOpen: false, blanks: [] };
      boundaries = [];
    }
    let offset = taken.length;
    for (let lineFeed = text.indexOf("\n", offset); lineFeed >= 0; lineFeed = text.indexOf("\n", offset)) {
      const line = text.slice(offset, lineFeed);
      const lineEnd = lineFeed + 1;
      if (!isBlank(line) || state.html) boundaries.push(...takeLine(state, line, lineEnd, true));
      else if (!state.fence) state.blanks.push(lineEnd);
      offset = lineEnd;
    }
    taken = text.slice(0, offset);
    // The line still being written ends no block of its own, but may end those before it.
    const last = text.slice(offset);
    if (isBlank(last) && !state.html) return boundaries;
    return [...boundaries, ...takeLine({ ...state, blanks: [...state.blanks] }, last, text.length + 1, false)];
  };
}
