// The blocks a text is parsed in, one by one: blocks that text after them cannot change (blockBoundaries.ts),
// cut further after a heading or a rule outside lists and quotes (nothing after one joins what came before),
// and joined where the parser reads further than a blank line (an HTML comment or script that holds blank
// lines). What only the whole text gives, its link and footnote definitions, is handed to each block that
// uses one (footnotes.ts numbers the footnotes across the blocks). All of it is found outside fenced code only.
import { fenceOpenPattern, isBlank, stableBlockEnds } from "./blockBoundaries";

export interface MarkdownUnit {
  /** The block's text. */
  text: string;
  /** `text`, or a part of it, with the definitions of the text's other blocks that it uses after it. */
  definitions(text: string): string;
}

/** HTML whose block ends only at its closing mark, blank lines or not: how it begins, and the mark that ends it. */
export const closedHtmlBlocks: readonly (readonly [start: RegExp, end: RegExp])[] = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?=[\s>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![A-Za-z]/, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];
/** The same, with end marks that search from a given place in the text. */
const htmlBlockStarts = closedHtmlBlocks.map(([start, end]) => [start, new RegExp(end.source, `${end.flags}g`)] as const);
/** What ends a footnote's paragraph where no indentation goes on with it: a definition, a blank line, or a
 * line that begins a block of its own. */
const footnoteEnder = /^(?:\[[^\]]*\]:|[ \t]*$|[ \t]*(?:[-*+>#<`~=|_$]|\d{1,9}[.)]))/;
/** A link definition's first line, and a footnote's. */
const definitionLine = /^ {0,3}\[((?:[^\\[\]]|\\.){1,999})\]:/;
/** The first character of a line after its blanks, or none: most lines need no pattern tried on them. */
export function leadingCharacter(line: string): string {
  let index = 0;
  while (line[index] === " " || line[index] === "\t") index++;
  return line[index] ?? "";
}

/** Fenced code (and, where `dollars`, display math) as a pass over the lines meets it. */
export class Fences {
  private open: { character: string; length: number } | null = null;

  constructor(private readonly dollars = true) {}

  /** Whether a fence is open: its lines are its content. */
  get inside(): boolean {
    return this.open !== null;
  }

  /** Takes the next line, whose first character after its blanks is `first`: whether it opened a fence (and
   * with what character), closed one, or is no fence line. */
  take(line: string, first: string): { opened: string } | "closed" | null {
    if (first !== "`" && first !== "~" && (first !== "$" || !this.dollars)) return null;
    const fenceLine = fenceOpenPattern.exec(line);
    if (!fenceLine) return null;
    const run = fenceLine[2]!;
    if (!this.open) {
      this.open = { character: run[0]!, length: run.length };
      return { opened: run[0]! };
    }
    if (run[0] === this.open.character && run.length >= this.open.length && isBlank(line.slice(fenceLine[0].length))) {
      this.open = null;
      return "closed";
    }
    return null;
  }
}

/** Lines after which a block ends, outside lists, quotes, tables and HTML: a heading, an underline or a rule. */
const atxHeading = /^ {0,3}#{1,6}(?:[ \t]|$)/;
const underlineOrRule = /^ {0,3}(?:=+|-+|([-*_])(?:[ \t]*\1){2,})[ \t]*$/;
/** Lines that open what a heading cannot end: a list, a quote, a table row, HTML. */
const containerLine = /^[ \t]*(?:>|[-*+](?:[ \t]|$)|\d{1,9}[.)](?:[ \t]|$)|<)|\|/;

/**
 * The ends of the blocks the text is cut into before it is parsed: its stable block ends, and within a
 * block, the ends of headings, underlines and rules that stand outside any list, quote, table or HTML.
 */
function blockEnds(text: string): number[] {
  const stable = stableBlockEnds(text);
  const ends: number[] = [];
  let nextStable = 0;
  const fences = new Fences();
  // Whether the block so far holds what a heading does not end.
  let held = false;
  let lineStart = 0;
  while (lineStart < text.length) {
    const newline = text.indexOf("\n", lineStart);
    const lineEnd = newline < 0 ? text.length : newline + 1;
    const line = text.slice(lineStart, newline < 0 ? text.length : newline);
    const first = leadingCharacter(line);
    const wasInside = fences.inside;
    if (!fences.take(line, first) && !wasInside && first) {
      held ||= containerLine.test(line);
      if (!held && newline >= 0 && "#=-*_".includes(first) && (atxHeading.test(line) || underlineOrRule.test(line))) ends.push(lineEnd);
    }
    while (nextStable < stable.length && stable[nextStable]! <= lineEnd) {
      if (stable[nextStable] === lineEnd) {
        if (ends.at(-1) !== lineEnd) ends.push(lineEnd);
        held = false;
      }
      nextStable++;
    }
    lineStart = lineEnd;
  }
  return ends;
}


/** A bracketed label in running text: what a reference to a definition is written with. */
const labelPattern = /\[((?:[^\\[\]]|\\.){1,999})\]/g;

/** A label as the parser matches it to a definition: without case, its blanks collapsed. */
const normalLabel = (label: string) => label.trim().replace(/\s+/g, " ").toLowerCase().toUpperCase();

interface Scanned {
  /** Spans of HTML blocks that cross a blank line: no block may end inside one. */
  joined: [number, number][];
  /** Each definition's label and text (its line, and for a footnote the indented lines after it), first one of a label only. */
  definitions: Map<string, { text: string; start: number }>;
  footnotes: boolean;
  /** Whether a fence or an HTML block is still open where the text ends. */
  openAtEnd: boolean;
}

/** One pass over the lines outside fenced code: HTML blocks that hold blank lines, and definitions. */
function scan(text: string): Scanned {
  const scanned: Scanned = { joined: [], definitions: new Map(), footnotes: false, openAtEnd: false };
  const fences = new Fences();
  // Whether the line before could end a paragraph for a definition to start after: blank, or a definition.
  let definitionMayStart = true;
  let lineStart = 0;
  while (lineStart <= text.length) {
    const newline = text.indexOf("\n", lineStart);
    const lineEnd = newline < 0 ? text.length : newline;
    const line = text.slice(lineStart, lineEnd);
    let next = lineEnd + 1;
    const first = leadingCharacter(line);
    const wasInside = fences.inside;
    if (fences.take(line, first)) {
      definitionMayStart = false;
    } else if (!wasInside) {
      const html = first === "<" ? htmlBlockStarts.find(([start]) => start.test(line)) : undefined;
      const definition = definitionMayStart && first === "[" ? definitionLine.exec(line) : null;
      if (html) {
        const end = html[1];
        end.lastIndex = lineStart;
        const closed = end.exec(text);
        const closingLine = closed ? text.indexOf("\n", closed.index + closed[0].length) : -1;
        next = closingLine < 0 ? text.length + 1 : closingLine + 1;
        if (!closed) scanned.openAtEnd = true;
        scanned.joined.push([lineStart, next]);
        definitionMayStart = false;
      } else if (definition) {
        const label = definition[1]!;
        const footnote = label.startsWith("^");
        let end = lineEnd;
        // A footnote goes on in the indented lines after its first, blank lines between them, and in lines of
        // words that go on its paragraph.
        const lineEndAt = (start: number) => (text.indexOf("\n", start) < 0 ? text.length : text.indexOf("\n", start));
        while (footnote && end < text.length) {
          let start = end + 1;
          let stop = lineEndAt(start);
          let blanks = false;
          while (stop < text.length && isBlank(text.slice(start, stop))) {
            start = stop + 1;
            stop = lineEndAt(start);
            blanks = true;
          }
          const following = text.slice(start, stop);
          if (isBlank(following) || !(/^[ \t]/.test(following) || (!blanks && !footnoteEnder.test(following)))) break;
          end = stop;
        }
        const key = normalLabel(label);
        if (!scanned.definitions.has(key)) scanned.definitions.set(key, { text: text.slice(lineStart, end), start: lineStart });
        scanned.footnotes ||= footnote;
        next = end + 1;
        definitionMayStart = true;
      } else {
        definitionMayStart = isBlank(line);
      }
    }
    lineStart = next;
  }
  if (fences.inside) scanned.openAtEnd = true;
  return scanned;
}

/** The blocks of `text`, in order, whose texts joined are the text, and whether it defines footnotes. */
export function markdownUnits(text: string): { units: MarkdownUnit[]; footnotes: boolean } {
  const scanned = scan(text);
  const asIs = (part: string) => part;

  let ends = [...blockEnds(text), text.length];
  if (scanned.joined.length > 0) {
    // Both lists are in order: one walk drops the ends inside a joined span.
    let span = 0;
    ends = ends.filter((end) => {
      while (span < scanned.joined.length && scanned.joined[span]![1] < end) span++;
      const inside = scanned.joined[span];
      return !inside || end <= inside[0] || end >= inside[1];
    });
  }

  const definitions = scanned.definitions;
  const units: MarkdownUnit[] = [];
  let start = 0;
  for (const end of ends) {
    if (end <= start) continue;
    const blockStart = start;
    const last = end === text.length;
    units.push({
      text: text.slice(start, end),
      definitions:
        definitions.size === 0 || (last && scanned.openAtEnd)
          ? asIs
          : (part) => {
              const used: string[] = [];
              const seen = new Set<string>();
              // A footnote may use definitions too: those of the definitions handed over are handed over.
              for (let index = -1; index < used.length; index++) {
                for (const [, label] of (index < 0 ? part : used[index]!).matchAll(labelPattern)) {
                  const key = normalLabel(label!);
                  const definition = definitions.get(key);
                  if (!definition || seen.has(key) || (definition.start >= blockStart && definition.start < end)) continue;
                  seen.add(key);
                  used.push(definition.text);
                }
              }
              if (used.length === 0) return part;
              return `${part}${part.endsWith("\n") ? "" : "\n"}\n${used.join("\n")}\n`;
            },
    });
    start = end;
  }
  return { units, footnotes: scanned.footnotes };
}
