// Text as the engine can lay it out in time linear in its length. Two shapes of text defeat its line
// breaking and shaping: a long run without a break opportunity made of kerned or joined pairs ("AAAA…", or
// letters joined by U+200D) is shaped again at every place a line could end, and a letter carrying thousands
// of combining marks is one cluster whose marks are placed one against another. A long run gets a break
// opportunity (<wbr>) every few dozen characters, a joined run too, and a letter keeps as many combining
// marks as real scripts stack (fully pointed Hebrew, Tibetan stacks), not thousands.

/** Combining marks kept on one letter. */
export const marksPerLetter = 16;
/** A run without blanks longer than this gets break opportunities, this far apart. */
export const longestRun = 64;
export const breakEvery = 32;
/** A run of letters joined by U+200D longer than this is cut next to a joiner too: joined emoji sequences
 * are far shorter. */
export const longestJoined = 32;

const excessMarks = new RegExp(String.raw`(\p{M}{${marksPerLetter}})\p{M}+`, "gu");
const excessMarksFound = new RegExp(String.raw`\p{M}{${marksPerLetter + 1}}`, "u");
const longRun = new RegExp(String.raw`\S{${longestRun + 1},}`, "g");
const longRunFound = new RegExp(String.raw`\S{${longestRun + 1}}`);
const mark = /\p{M}/u;

/** The text with at most `marksPerLetter` combining marks on each letter. */
export function capCombiningMarks(text: string): string {
  return excessMarksFound.test(text) ? text.replace(excessMarks, "$1") : text;
}

/** Whether a break may never go before `index`: inside a surrogate pair, or before a mark. */
function insideCharacter(text: string, index: number): boolean {
  const code = text.charCodeAt(index);
  if (code >= 0xdc00 && code <= 0xdfff) return true;
  return mark.test(text[index] ?? "");
}

/** Whether a break should not go before `index`: inside a character, or next to a joiner. */
function joinedAt(text: string, index: number): boolean {
  return insideCharacter(text, index) || text.charCodeAt(index) === 0x200d || text.charCodeAt(index - 1) === 0x200d;
}

/**
 * The text cut where break opportunities go: between the pieces, every `breakEvery` characters of a run
 * longer than `longestRun`, moved on past a joined sequence, but never more than `longestJoined` past where
 * it was due (then only not inside a character). A text that needs none is one piece.
 */
export function breakPieces(text: string): string[] {
  if (!longRunFound.test(text)) return [text];
  const pieces: string[] = [];
  let start = 0;
  for (const match of text.matchAll(longRun)) {
    const end = match.index + match[0].length;
    let cut = match.index + breakEvery;
    while (cut < end - 1) {
      const due = cut;
      while (cut < end && (cut - due < longestJoined ? joinedAt(text, cut) : insideCharacter(text, cut))) cut += 1;
      if (cut >= end) break;
      pieces.push(text.slice(start, cut));
      start = cut;
      cut += breakEvery;
    }
  }
  pieces.push(text.slice(start));
  return pieces;
}

/** Characters of a title shown at most: a title is one line that ends in an ellipsis long before this. */
export const longestShownTitle = 300;

/** A title as shown in one line: its marks capped, and cut with an ellipsis when longer than any line. */
export function shownTitle(title: string): string {
  const capped = capCombiningMarks(title);
  if (capped.length <= longestShownTitle) return capped;
  let end = longestShownTitle;
  if (joinedAt(capped, end)) end -= 1;
  return `${capped.slice(0, end)}…`;
}
