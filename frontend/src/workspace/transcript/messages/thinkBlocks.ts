// Cleaning a model's answer of its reasoning blocks and the blank lines that lead it.
//
// A think block is an opening tag named think or thinking (any case, attributes allowed, ending at the first
// ">") and the shortest text up to a closing tag of either name; an unclosed block stays. Found in one pass
// over the text: every closing tag is found once, and an opening tag's end is the next ">", which is looked
// for once however many tags share it. (As one expression, each unclosed opening tag scanned the rest of the
// text: 50,000 of them froze the page.)
import { startsWithText } from "../../../foundation/text/startsWithText";

/** The closing tags, in order: the name, any white space, ">". */
const closingTag = /<\/(?:think|thinking)\s*>/gi;
/** An opening tag's name at a position, followed by what may follow the name. */
const openingName = /<(?:thinking|think)(?=[\s>])/iy;
const blank = /\s/;

interface Span {
  start: number;
  end: number;
}

function closingTags(text: string): Span[] {
  const found: Span[] = [];
  for (const match of text.matchAll(closingTag)) found.push({ start: match.index, end: match.index + match[0].length });
  return found;
}

/** The beginning of a closing tag, and how long it may be. */
const closingStart = /<\/(?:think|thinking)/gi;
const closingStartLength = "</thinking".length;

/** The text last found to hold no closing tag: an answer that grew from it is searched only where it grew. */
let withoutClosing = "";

function holdsClosingTag(text: string): boolean {
  closingStart.lastIndex = startsWithText(text, withoutClosing) ? Math.max(0, withoutClosing.length - closingStartLength + 1) : 0;
  const holds = closingStart.test(text);
  closingStart.lastIndex = 0;
  if (!holds) withoutClosing = text;
  return holds;
}

/** The text without its think blocks, and trimmed. */
export function stripThinkBlocks(text: string): string {
  if (!holdsClosingTag(text)) return text.trim();
  const closings = closingTags(text);
  let nextClosing = 0;
  // Where the next ">" is at or after a position, found once for all the positions before it.
  let knownGreater = -1;
  const greaterFrom = (position: number) => {
    if (knownGreater !== -2 && knownGreater < position) knownGreater = text.indexOf(">", position);
    if (knownGreater === -1) knownGreater = -2;
    return knownGreater === -2 ? -1 : knownGreater;
  };
  const kept: string[] = [];
  let keptFrom = 0;
  let position = text.indexOf("<");
  while (position >= 0) {
    openingName.lastIndex = position;
    const name = openingName.exec(text);
    if (name) {
      const afterName = position + name[0].length;
      // ">" right after the name, or white space and anything up to the next ">".
      const tagEnd = text[afterName] === ">" ? afterName + 1 : blank.test(text[afterName]!) ? greaterFrom(afterName) + 1 : 0;
      if (tagEnd > 0) {
        while (nextClosing < closings.length && closings[nextClosing]!.start < tagEnd) nextClosing++;
        const closing = closings[nextClosing];
        // No closing tag after this opening one: none after any later one either.
        if (!closing) break;
        kept.push(text.slice(keptFrom, position));
        keptFrom = closing.end;
        position = text.indexOf("<", closing.end);
        continue;
      }
    }
    position = text.indexOf("<", position + 1);
  }
  kept.push(text.slice(keptFrom));
  return kept.join("").trim();
}

export function stripLeadingBlankLines(text: string): string {
  return text.replace(/^(?:[ \t]*\r?\n)+/, "");
}

export const cleanAnswerText = (text: string) => stripLeadingBlankLines(stripThinkBlocks(text));
