// A guess of how tall a message's view will be, from its text and the width it is laid out in, before it
// is ever mounted. The windowed transcript places unmounted items by these guesses: the closer they are,
// the fewer items come into view unexpectedly while scrolling (each of which costs a mount), and the less the
// view has to be corrected when measured sizes replace guesses. Each guess depends on its own item alone, so
// measuring one item never moves the guessed place of another.
import type { Message } from "../../foundation/runtime";
import { stripAttachmentMarkers } from "./messages/attachmentMarkers";
import { assistantDisplayText } from "./messages/displayText";

/** Sizes of the transcript's styles (messages.css, markdown.css) at the standard density, in px, as
 * measured in the page. */
const metrics = {
  /** The role line, the meta line and the message's padding and gaps. */
  messageChrome: 74,
  /** The user's bubble: its padding and border. */
  bubble: 22,
  /** A line of an answer's prose, and of the user's plain text. */
  lineHeight: 24.75,
  plainLineHeight: 24,
  /** The mean advance of a character of prose. */
  charWidth: 7.2,
  /** Wide characters (CJK and the like) take about two. */
  wideCharWidth: 14,
  blockGap: 12,
  headingLine: 22,
  /** Below a heading, and above it too unless it comes first. */
  headingBelow: 8,
  headingAbove: 20,
  listItemGap: 4,
  codeLine: 21,
  /** A code block's chrome (language line, copy button), padding and margin. */
  codeChrome: 80,
  tableRow: 36,
  /** A display formula: its line, padding and margins. */
  displayMath: 70,
  displayMathLine: 26,
  codeCharWidth: 7.8,
} as const;

/** A narrowest width, so that a transcript not laid out yet still gets sensible guesses. */
const narrowest = 240;

const wide = /[\u1100-\u115f\u2e80-\ua4cf\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6]/g;

/** How many lines `text` wraps to in `width` px of prose. */
function proseLines(text: string, width: number): number {
  if (text.length === 0) return 1;
  const wideCount = text.match(wide)?.length ?? 0;
  const advance = (text.length - wideCount) * metrics.charWidth + wideCount * metrics.wideCharWidth;
  return Math.max(1, Math.ceil(advance / width));
}

/** The guessed height of `markdown` rendered as an answer's body, `width` px wide. */
export function estimateMarkdownHeight(markdown: string, width: number): number {
  const inner = Math.max(narrowest, width);
  let height = 0;
  let blocks = 0;
  let paragraph = "";
  let fence: string | null = null;
  let codeLines = 0;
  let longestCode = 0;
  let math = false;
  let mathLines = 0;
  let tableRows = 0;
  const endParagraph = () => {
    if (paragraph === "") return;
    height += proseLines(paragraph, inner) * metrics.lineHeight;
    blocks += 1;
    paragraph = "";
  };
  const endTable = () => {
    if (tableRows === 0) return;
    height += tableRows * metrics.tableRow;
    blocks += 1;
    tableRows = 0;
  };
  for (const raw of markdown.split("\n")) {
    const line = raw.trim();
    if (fence !== null) {
      if (line.startsWith(fence)) {
        // Long lines scroll sideways inside the block, which adds a scroll bar rather than lines.
        const scrollBar = longestCode * metrics.codeCharWidth > inner - 28 ? 12 : 0;
        height += codeLines * metrics.codeLine + metrics.codeChrome + scrollBar - metrics.blockGap;
        blocks += 1;
        fence = null;
      } else {
        codeLines += 1;
        longestCode = Math.max(longestCode, raw.length);
      }
      continue;
    }
    if (math) {
      if (line.endsWith("$$")) {
        height += metrics.displayMath + Math.max(0, mathLines - 1) * metrics.displayMathLine - metrics.blockGap;
        blocks += 1;
        math = false;
      } else {
        mathLines += 1;
      }
      continue;
    }
    const opening = /^(`{3,}|~{3,})/.exec(line);
    if (opening) {
      endParagraph();
      endTable();
      fence = opening[1]!;
      codeLines = 0;
      longestCode = 0;
      continue;
    }
    if (line.startsWith("$$")) {
      endParagraph();
      endTable();
      if (line.length > 2 && line.endsWith("$$") && line !== "$$") {
        height += metrics.displayMath - metrics.blockGap;
        blocks += 1;
      } else {
        math = true;
        mathLines = 0;
      }
      continue;
    }
    if (line.startsWith("|")) {
      endParagraph();
      // The delimiter row under the header is not drawn.
      if (!/^\|?[\s:|-]+$/.test(line)) tableRows += 1;
      continue;
    }
    endTable();
    if (line === "") {
      endParagraph();
      continue;
    }
    const heading = /^#{1,6}\s/.exec(line);
    if (heading) {
      endParagraph();
      const above = blocks === 0 ? 0 : metrics.headingAbove - metrics.blockGap;
      height += proseLines(line, inner) * metrics.headingLine + metrics.headingBelow + above - metrics.blockGap;
      blocks += 1;
      continue;
    }
    if (/^([-*+]|\d+[.)])\s/.test(line)) {
      endParagraph();
      height += proseLines(line, inner - 22) * metrics.lineHeight + metrics.listItemGap;
      continue;
    }
    paragraph = paragraph === "" ? line : `${paragraph} ${line}`;
  }
  endParagraph();
  endTable();
  // An unclosed fence or formula still shows what it holds.
  if (fence !== null) height += codeLines * metrics.codeLine + metrics.codeChrome;
  if (math) height += metrics.displayMath;
  return height + Math.max(0, blocks - 1) * metrics.blockGap;
}

/** The guessed height of a message's whole view: an answer's markdown, or the user's text in its bubble. */
export function estimateMessageHeight(role: string, text: string, width: number): number {
  if (role === "assistant") return metrics.messageChrome + estimateMarkdownHeight(text, width);
  const inner = Math.max(narrowest, width) - 2 * 14;
  const lines = text.split("\n").reduce((total, line) => total + proseLines(line, inner), 0);
  return metrics.messageChrome + metrics.bubble + lines * metrics.plainLineHeight;
}

type EstimatedMessage = Pick<Message, "role" | "content" | "state">;

// By the message itself (a changed message is a new object) and the width last asked for: the windowed
// list asks again for every unmeasured item whenever it lays its items out anew.
const guesses = new WeakMap<EstimatedMessage, { width: number; height: number }>();

/** `estimateMessageHeight` of the text the transcript shows for `message`. */
export function estimateMessageView(message: EstimatedMessage, width: number): number {
  const known = guesses.get(message);
  if (known && known.width === width) return known.height;
  const text = message.role === "assistant" ? assistantDisplayText(message) : stripAttachmentMarkers(message.content);
  const height = estimateMessageHeight(message.role, text, width);
  guesses.set(message, { width, height });
  return height;
}
