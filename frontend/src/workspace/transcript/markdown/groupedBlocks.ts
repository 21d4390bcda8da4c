// A long table or list of a streaming answer, cut into groups of rows or items that later text cannot
// change, so that a delta parses the group still growing and not the whole table or list again.
import { isBlank } from "./blockBoundaries";

/** How many rows or items one group holds. */
export const groupSize = 16;

export type GroupedBlock =
  | { kind: "table"; /** The header and delimiter rows, which each group of rows is parsed below. */ head: string; groups: string[] }
  | { kind: "list"; ordered: boolean; start: number; groups: string[] };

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

/** The lines of `text`, each with its line feed. */
function linesOf(text: string): string[] {
  return text.match(/[^\n]*\n|[^\n]+$/g) ?? [];
}

/** How many lines come before the trailing blank ones. */
function contentLines(lines: string[]): number {
  let end = lines.length;
  while (end > 0 && isBlank(lines[end - 1]!)) end--;
  return end;
}

/** Consecutive runs of `groupSize` of `units` (each a list of lines), the trailing blank lines in the last. */
function groupsOf(units: string[][], trailing: string[]): string[] {
  const groups: string[] = [];
  for (let first = 0; first < units.length; first += groupSize) groups.push(units.slice(first, first + groupSize).flat().join(""));
  groups[groups.length - 1] += trailing.join("");
  return groups;
}

/** A table of pipe-led rows only (a blank line ends a table), with a header that the delimiter row matches cell for cell. */
function tableGroups(lines: string[], end: number): GroupedBlock | null {
  const [header, delimiter] = lines as [string, string?];
  if (!delimiter || !pipeLine.test(header) || !pipeLine.test(delimiter) || !delimiter.endsWith("\n")) return null;
  const delimiterCells = cells(delimiter);
  if (!delimiterCells.every((cell) => delimiterCell.test(cell)) || cells(header).length !== delimiterCells.length) return null;
  const rows = lines.slice(2, end);
  if (rows.length <= groupSize || !rows.every((row) => pipeLine.test(row))) return null;
  return { kind: "table", head: header + delimiter, groups: groupsOf(rows.map((row) => [row]), lines.slice(end)) };
}

const itemStart = /^( {0,3})(?:([-*+])|(\d{1,9})([.)]))(?=[ \t]|\r?\n|$)( *)/;
const thematicBreak = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*\r?\n?$/;
/** A tab before a line's text or after its marker: columns that the groups would have to reckon alike. */
const leadingTab = /^ *(?:(?:[-*+]|\d{1,9}[.)]) *)?\t/;
const taskItem = /^ {0,3}(?:[-*+]|\d{1,9}[.)])[ \t]+\[[ xX]\]/;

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

/**
 * A tight list whose every line is an item of the same marker at one indentation or a line of an item
 * indented to its content. Anything else keeps the list whole: a blank line, which may make the whole
 * list loose; a lazy line, which may end it; a task item, which marks the whole list.
 */
function listGroups(lines: string[], end: number): GroupedBlock | null {
  const first = itemAt(lines[0]!);
  if (!first) return null;
  const items: string[][] = [];
  let current = first;
  for (const line of lines.slice(0, end)) {
    if (leadingTab.test(line) || taskItem.test(line)) return null;
    const item = itemAt(line);
    if (item && item.indent === first.indent && item.marker === first.marker) {
      items.push([line]);
      current = item;
      continue;
    }
    if (line.length - line.trimStart().length < current.contentColumn) return null;
    items.at(-1)!.push(line);
  }
  if (items.length <= groupSize) return null;
  const ordered = /[.)]/.test(first.marker);
  return { kind: "list", ordered, start: first.number, groups: groupsOf(items, lines.slice(end)) };
}

/** The groups of a block that is one long table or one long tight list, or null for any other block. */
export function groupedBlock(text: string): GroupedBlock | null {
  if (!pipeLine.test(text) && !itemStart.test(text)) return null;
  const lines = linesOf(text);
  const end = contentLines(lines);
  return pipeLine.test(text) ? tableGroups(lines, end) : listGroups(lines, end);
}
