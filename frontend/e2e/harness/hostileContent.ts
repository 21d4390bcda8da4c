// Texts built to be as hard as can be for the page to show: deep and unbalanced markdown delimiters, huge
// tables, lists and formulas, shaping traps, and a seeded corpus of random delimiter runs. Built on the
// fly; nothing here is stored.
import { seeded } from "../../src/foundation/testing/seeded";

export interface HostileText {
  name: string;
  text: string;
}

const times = (count: number, piece: (index: number) => string) => Array.from({ length: count }, (_, index) => piece(index)).join("");

/** Every payload that froze the page, by the row of its report. */
export function hostileTexts(): HostileText[] {
  const nested = (depth: number) => times(depth, (level) => (level % 2 ? "_a " : "*a ")) + "a" + times(depth, (level) => (level % 2 ? " a*" : " a_"));
  const underbraces = (depth: number) => `$$\n${"\\underbrace{".repeat(depth)}x${times(depth, (level) => `}_{\\text{${"level ".repeat(400)}${level}}}`)}\n$$`;
  return [
    { name: "emphasis nested 1,000 deep", text: `${"***".repeat(1000)}a${"***".repeat(1000)}` },
    { name: "unclosed emphasis openers", text: "*a".repeat(300_000) },
    { name: "emphasis nested 10,000 deep", text: nested(10_000) },
    { name: "unclosed strikethrough openers", text: "~~a".repeat(200_000) },
    { name: "20,000 strong words", text: "**word** ".repeat(20_000) },
    { name: "40,000 emphasised words", text: "*word* ".repeat(40_000) },
    { name: "50,000 unclosed think tags", text: "<think>".repeat(50_000) },
    { name: "100,000 think tags with an attribute, unclosed", text: "<think a".repeat(100_000) },
    { name: "a 20,000-row table", text: `| n | value |\n|---|---|\n${times(20_000, (row) => `| ${row} | x |\n`)}` },
    { name: "a flat list of 50,000 items", text: times(50_000, (item) => `- i${item}\n`) },
    { name: "a loose list of 50,000 items", text: times(50_000, (item) => `- i${item}\n\n`) },
    { name: "5,000 inline formulas", text: "$x$ ".repeat(5_000) },
    { name: "50,000 inline formulas", text: "$x$ ".repeat(50_000) },
    { name: "one display formula of 200 KB", text: `$$\n${"x+".repeat(100_000)}y\n$$` },
    { name: "an unclosed display formula before 350 KB", text: `$$\n${"a b\n".repeat(87_500)}` },
    { name: "300 nested underbraces", text: underbraces(300) },
    { name: "a backtick run unmatched before 1 MB", text: `\`${"a ".repeat(490_000)}` },
    { name: "50,000 nested link brackets", text: `${"[".repeat(50_000)}${"](x)".repeat(50_000)}` },
    { name: "50,000 links", text: "[a](b) ".repeat(50_000) },
    { name: "150,000 one-line paragraphs", text: "p\n\n".repeat(150_000) },
    { name: "50,000 headings", text: "# hh\n".repeat(50_000) },
    { name: "960 KB of plain text", text: times(16_000, (line) => `Line ${String(line).padStart(5, "0")} of a long text with nothing to format.\n`) },
    { name: "100,000 combining marks on one letter", text: `a${"\u0301".repeat(100_000)} b` },
    { name: "control characters throughout", text: times(63_000, (index) => `${String.fromCharCode(1 + (index % 31))}ab ${String.fromCharCode(0x7f)}`) },
    { name: "100,000 inline HTML tags", text: "<b>x ".repeat(100_000) },
    { name: "one letter 200,000 times", text: "A".repeat(200_000) },
  ];
}

const delimiters = ["*", "_", "**", "__", "~~", "`", "``", "[", "]", "(", ")", "](", "$", "$$", "<", ">", "|", "#", "> ", "- ", "1. ", "\\", "!", "&", ";", "\n", "\n\n", "    ", "```", "<think>", "</think>", "\\frac{", "{", "}", "^", "&amp;"];
const words = ["a", "word", "x", "é", "中", "\u0301", " ", "  ", "http://e.x/a", "src/a.ts"];

/** `count` texts of random runs of markdown delimiters and words, each about `length` characters long. */
export function generatedCorpus(seed: number, count: number, length: number): HostileText[] {
  const random = seeded(seed);
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)]!;
  return Array.from({ length: count }, (_, index) => {
    const parts: string[] = [];
    let size = 0;
    while (size < length) {
      // Runs of one piece, of any length up to a few hundred: the shapes that make delimiter resolution dear.
      const piece = random() < 0.7 ? pick(delimiters) : pick(words);
      const run = piece.repeat(1 + Math.floor(random() ** 3 * 300));
      parts.push(run);
      size += run.length;
    }
    return { name: `generated text ${index + 1} of seed ${seed}`, text: parts.join("").slice(0, length) };
  });
}

/** The longest the runtime keeps a title: 1,024 bytes of UTF-8, cut at a whole character, without blanks
 * at its ends (the runtime trims them) and never empty. */
export function asTitle(text: string): string {
  const encoder = new TextEncoder();
  let title = "";
  for (const character of text.slice(0, 1100)) {
    if (encoder.encode(title + character).length > 1024) break;
    title += character;
  }
  return title.trim() || "(blank)";
}
