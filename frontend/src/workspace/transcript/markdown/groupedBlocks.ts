// A long table or list of a streaming answer, cut into groups of rows or items that later text cannot
// change, so that a delta parses the group still growing and not the whole table or list again. A block is
// read line by line, and a growing one only from where its last reading stopped.
import { detachedCopy } from "../../../foundation/text/detachedCopy";
import { startsWithText } from "../../../foundation/text/startsWithText";
import { isBlank } from "./blockBoundaries";

/** How many rows or items one group holds. */
export const groupSize = 16;

export type GroupedBlock =
  | { kind: "table"; /** The header and delimiter rows, which each group of rows is parsed below. */ head: string; columns: number; groups: readonly string[] }
  | {
      kind: "list";
      ordered: boolean;
      start: number;
      /** Items apart by blank lines: the whole list is loose, its items' paragraphs are paragraphs. */
      loose: boolean;
      /** Items with a checkbox: the whole list is a task list. */
      tasks: boolean;
      groups: readonly string[];
    };

/** A line that begins with a pipe: only ever a table row. */
const pipeLine = /^ {0,3}\|/;
const delimiterCell = /^[ \t]*:?-+:?[ \t]*$/;

/** The cells of a row: split at pipes that no backslash escapes, without the outer pipes. */
function cells(line: string): string[] {
  let row = line.trim();
  if (row.startsWith("|")) row = row.slice(1);
  if (row.endsWith("|") && !row.endsWith("\\|")) row = row.slice(0, -1);
  return row.split(/(?<!\\)\|/);
}

const itemStart = /^( {0,3})(?:([-*+])|(\d{1,9})([.)]))(?=[ \t]|\r?\n|$)( *)/;
const thematicBreak = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*\r?\n?$/;
/** A tab before a line's text or after its marker: columns that the groups would have to reckon alike. */
const leadingTab = /^ *(?:(?:[-*+]|\d{1,9}[.)]) *)?\t/;
const taskItem = /^ {0,3}(?:[-*+]|\d{1,9}[.)]) {1,4}\[[ xX]\][ \t]+\S/;
/** A fence line, at any depth. */
const fenceLine = /^[ \t]*(?:`{3,}|~{3,})/;
/** What a line begins with that the parser may read as a block of its own rather than as words. */
const blockStart = /^[ \t]*(?:[-*+>#<`~=|_:$]|\d{1,9}[.)](?:[ \t]|$))/;

interface Item {
  indent: number;
  marker: string;
  number: number;
  /** The column at which the item's own lines begin. */
  contentColumn: number;
}

function itemAt(line: string): Item | null {
  const match = itemStart.exec(line);
  if (!match || thematicBreak.test(line)) return null;
  const [whole, indent, bullet, digits, delimiter, spaces] = match as unknown as [string, string, string | undefined, string | undefined, string | undefined, string];
  const marker = bullet ?? delimiter!;
  const markerEnd = indent.length + (bullet ? 1 : digits!.length + 1);
  // Content after a run of five or more spaces is indented code: the item's column is one past the marker.
  const rest = line.slice(whole.length);
  const contentColumn = spaces.length >= 1 && spaces.length <= 4 && !isBlank(rest) ? markerEnd + spaces.length : markerEnd + 1;
  return { indent: indent.length, marker, number: digits ? Number(digits) : 1, contentColumn };
}

/** What the lines read so far make of a block. */
interface Reading {
  /** Unknown until the first line is read; "none" once a line showed the block is neither. */
  kind: "table" | "list" | "none" | undefined;
  /** How many lines were read. */
  lines: number;
  /** Where each row or item begins. */
  units: number[];
  /** Where the content ends: the end of the last line with text. */
  end: number;
  /** A table's header and delimiter rows, once both are read whole. */
  head: string | null;
  columns: number;
  /** A list's first item and the item its lines belong to now. */
  first: Item | null;
  current: Item | null;
  /** A list's blank lines and what they make of it: read since its last line of text; seen at all; loose. */
  blank: boolean;
  blanks: boolean;
  loose: boolean;
  tasks: boolean;
  /** What a list holds beyond items of words, in which a blank line may stand for something else than a
   * break between its items' blocks: lists or quotes within, fenced code, HTML, indented code. */
  nested: boolean;
  fenced: boolean;
  /** Whether the last line read ends in a paragraph that a lazy line would go on, and whether one did. */
  words: boolean;
  lazy: boolean;
}

const noReading = (): Reading => ({ kind: undefined, lines: 0, units: [], end: 0, head: null, columns: 0, first: null, current: null, blank: false, blanks: false, loose: false, tasks: false, nested: false, fenced: false, words: false, lazy: false });

/**
 * Reads one line, which begins at `start` and ends with its line feed (or the text, when `whole` is false:
 * a line still being written). A table is pipe-led rows below a header that the delimiter row matches cell
 * for cell; a list is items of one marker at one indentation, each with lines indented to its content.
 */
function readLine(reading: Reading, text: string, start: number, end: number, whole: boolean): void {
  const line = text.slice(start, end);
  const index = reading.lines++;
  if (reading.kind === "none") return;
  if (index === 0) reading.kind = pipeLine.test(line) ? "table" : itemStart.test(line) ? "list" : "none";
  if (reading.kind === "table") {
    if (!pipeLine.test(line)) reading.kind = "none";
    else if (index === 0) reading.head = line;
    else if (index === 1) {
      const delimiterCells = cells(line);
      if (!whole || !delimiterCells.every((cell) => delimiterCell.test(cell)) || cells(reading.head!).length !== delimiterCells.length) reading.kind = "none";
      else [reading.head, reading.columns] = [detachedCopy(reading.head + line), delimiterCells.length];
    } else reading.units.push(start);
  } else if (reading.kind === "list") {
    readListLine(reading, line, start, index === 0);
  }
  reading.end = end;
}

/**
 * Reads a line of a list: items of one marker at one indentation, each with lines indented to its content.
 * Blank lines between them make it loose, and a line of words less indented than an item's content goes on
 * its paragraph (a lazy line), where the parser reads both alike whether the list is parsed whole or in
 * groups: only in a list that holds no fenced code, and, with blank lines, no lists, quotes, HTML or
 * indented code within its items (where a blank line may belong to those). Anything else keeps it whole.
 */
function readListLine(reading: Reading, line: string, start: number, first: boolean): void {
  const item = itemAt(line);
  if (first) reading.first = item;
  const list = reading.first;
  if (!list || leadingTab.test(line)) {
    reading.kind = "none";
    return;
  }
  if (isBlank(line)) {
    reading.blank = reading.blanks = true;
    reading.words = false;
    return;
  }
  const indent = line.length - line.trimStart().length;
  const own = item !== null && item.indent === list.indent && item.marker === list.marker;
  if (own) {
    reading.loose ||= reading.blank;
    reading.units.push(start);
    reading.current = item;
    reading.tasks ||= taskItem.test(line);
  } else if (indent >= reading.current!.contentColumn) {
    reading.loose ||= reading.blank;
    const content = line.slice(reading.current!.contentColumn);
    reading.nested ||= indent >= reading.current!.contentColumn + 4 || itemStart.test(content.trimStart()) || /^[ \t]*[>]/.test(content);
  } else if (!reading.blank && reading.words && !blockStart.test(line) && !line.includes("|")) {
    reading.lazy = true;
  } else {
    reading.kind = "none";
    return;
  }
  const content = own ? line.slice(item.contentColumn) : line.trimStart();
  reading.fenced ||= fenceLine.test(content);
  reading.nested ||= /^[ \t]*</.test(content);
  reading.words = !isBlank(content) && !blockStart.test(content) && !content.includes("|");
  reading.blank = false;
  if (reading.fenced && (reading.blanks || reading.lazy)) reading.kind = "none";
  if (reading.blanks && reading.nested) reading.kind = "none";
}

/** The groups of a reading: consecutive runs of `groupSize` units, the text after the content in the last. */
function groupsOf(reading: Reading, text: string, kept: string[]): string[] {
  const { units } = reading;
  const groups = kept.slice();
  for (let first = groups.length * groupSize; first < units.length; first += groupSize) groups.push(text.slice(units[first], units[first + groupSize] ?? reading.end));
  groups[groups.length - 1] += text.slice(reading.end);
  // Each group's view outlives this version of the text.
  for (let index = kept.length; index < groups.length; index++) groups[index] = detachedCopy(groups[index]!);
  return groups;
}

/**
 * A reader of one block that grows: each call, with the block's text so far, answers its groups when it is
 * one long table or one long tight list, or null for any other block. Only the lines it has not read yet
 * are read, and the last one, still being written, again; blank lines are read once text follows them
 * (trailing ones end the block, others belong to it). Anything but a table or tight list keeps the block
 * whole: a blank line, which may make the whole list loose; a lazy line, which may end it; a task item,
 * which marks the whole list. A text that does not extend the last one is read from its start.
 */
export function createGroupedBlockReader(): (text: string) => GroupedBlock | null {
  let read = "";
  let reading = noReading();
  /** Groups that no later line can change: those followed by a unit read for good. Copies: kept while the
   * block grows, a view would keep the whole answer as it was when the group was cut. */
  let keptGroups: string[] = [];
  return (text) => {
    if (!startsWithText(text, read)) {
      read = "";
      reading = noReading();
      keptGroups = [];
    }
    // Lines with text are read for good, with the blank lines before them; trailing blank lines wait.
    let offset = read.length;
    for (let start = offset, lineFeed = text.indexOf("\n", start); lineFeed >= 0 && reading.kind !== "none"; start = lineFeed + 1, lineFeed = text.indexOf("\n", start)) {
      if (isBlank(text.slice(start, lineFeed + 1))) continue;
      for (let at = offset; at <= lineFeed; ) {
        const end = text.indexOf("\n", at) + 1;
        readLine(reading, text, at, end, true);
        at = end;
      }
      offset = lineFeed + 1;
    }
    read = text.slice(0, offset);
    if (reading.kind === "none") return null;
    while ((keptGroups.length + 1) * groupSize < reading.units.length) {
      const first = keptGroups.length * groupSize;
      keptGroups.push(detachedCopy(text.slice(reading.units[first], reading.units[first + groupSize])));
    }
    // The rest (blank lines, and a last line still being written) is read on a copy.
    const rest = text.slice(offset);
    if (isBlank(rest)) return resultOf(reading, text, keptGroups);
    const tentative = { ...reading, units: reading.units };
    const unitsBefore = reading.units.length;
    for (let start = offset; start < text.length; ) {
      const lineFeed = text.indexOf("\n", start);
      const end = lineFeed < 0 ? text.length : lineFeed + 1;
      readLine(tentative, text, start, end, lineFeed >= 0);
      start = end;
    }
    const result = resultOf(tentative, text, keptGroups);
    reading.units.length = unitsBefore;
    return result;
  };
}

function resultOf(reading: Reading, text: string, kept: string[]): GroupedBlock | null {
  if (reading.units.length <= groupSize) return null;
  if (reading.kind === "table" && reading.head !== null) return { kind: "table", head: reading.head, columns: reading.columns, groups: groupsOf(reading, text, kept) };
  if (reading.kind !== "list") return null;
  const first = reading.first!;
  return { kind: "list", ordered: /[.)]/.test(first.marker), start: first.number, loose: reading.loose, tasks: reading.tasks, groups: groupsOf(reading, text, kept) };
}

/** The groups of a block that is one long table or one long tight list, or null for any other block. */
export function groupedBlock(text: string): GroupedBlock | null {
  return createGroupedBlockReader()(text);
}
