// The candidates for references in running text, and in text shown without markdown rendering.

/**
 * Characters that may follow the start of a path: anything but white space, angle brackets, quotes,
 * backticks and the characters no file name holds.
 */
const pathCharacters = String.raw`[^\s<>"\x60|?*]+`;
/** The first segment of a relative path, and the name before a bare file name's extension. */
const segmentCharacters = String.raw`[\p{L}\p{N}_@().-]`;
const nameCharacters = String.raw`[\p{L}\p{N}_@()-]`;
const extension = String.raw`\.[a-z][a-z0-9]{0,9}`;

const anchoredAlternatives = [
  String.raw`https?:\/\/[^\s<>"\x60]+`,
  String.raw`[a-z]:[\\/]${pathCharacters}`,
  String.raw`~[\\/]${pathCharacters}`,
  String.raw`\/${pathCharacters}`,
];

const referenceAlternatives = [
  ...anchoredAlternatives,
  String.raw`(?:\.\.?[\\/])?${segmentCharacters}+(?:[\\/]${pathCharacters})+`,
  String.raw`${nameCharacters}+${extension}`,
].join("|");

/** Matches are tried in the order above at each position; `splitReferences` copies it before use. */
export const referencePattern = new RegExp(referenceAlternatives, "giu");

/**
 * A markdown link (label in group 1, target in group 2), a code span (content in group 3), or any
 * candidate of `referencePattern`.
 */
export const markupReferencePattern = new RegExp(
  String.raw`\[([^\]\r\n]+)\]\(([^)\r\n]+)\)|\x60([^\x60\r\n]+)\x60|` + referenceAlternatives,
  "giu",
);

export interface ReferenceCandidate {
  index: number;
  whole: string;
  linkLabel?: string;
  linkTarget?: string;
  codeContent?: string;
}

/**
 * The end of the run of a class that starts at a position. Each run is measured once: the scan asks
 * for positions in increasing order, and every position inside a measured run shares its end.
 */
class RunEnds {
  private start = -1;
  private end = -1;
  private readonly run: RegExp;

  constructor(characters: string) {
    this.run = new RegExp(`${characters}+`, "iuy");
  }

  from(text: string, position: number): number {
    if (position < this.start || position > this.end) {
      this.run.lastIndex = position;
      this.start = position;
      this.end = this.run.test(text) ? this.run.lastIndex : position;
    }
    return this.end;
  }
}

const anchoredCandidate = new RegExp(anchoredAlternatives.join("|"), "iuy");
const extensionAt = new RegExp(extension, "iuy");
const isSeparator = (character: string | undefined) => character === "/" || character === "\\";

/**
 * The matches `referencePattern` (or, with `markup`, `markupReferencePattern`) gives, found in time
 * linear in the text: the patterns' open-ended classes followed by a required character would be
 * measured again from every position inside a long run when matched by the expression itself.
 */
function* scanCandidates(text: string, markup: boolean): Generator<ReferenceCandidate> {
  const segments = new RunEnds(segmentCharacters);
  const prefixedSegments = new RunEnds(segmentCharacters);
  const names = new RunEnds(nameCharacters);
  const paths = new RunEnds(pathCharacters.slice(0, -1));
  const labels = new RunEnds(String.raw`[^\]\r\n]`);
  const targets = new RunEnds(String.raw`[^)\r\n]`);
  const codes = new RunEnds(String.raw`[^\x60\r\n]`);

  // A relative path: an optional "./" or "../", a first segment, a separator and path characters.
  const relativePathEnd = (position: number): number => {
    let prefix = 0;
    if (text[position] === ".") {
      if (text[position + 1] === "." && isSeparator(text[position + 2])) prefix = 3;
      else if (isSeparator(text[position + 1])) prefix = 2;
    }
    // As the expression does: with the prefix first, then reading its dots as the first segment.
    for (const skipped of prefix ? [prefix, 0] : [0]) {
      const start = position + skipped;
      const end = (skipped ? prefixedSegments : segments).from(text, start);
      if (end === start || !isSeparator(text[end])) continue;
      const pathEnd = paths.from(text, end + 1);
      if (pathEnd > end + 1) return pathEnd;
    }
    return -1;
  };

  // A file name: name characters, then "." and an extension.
  const fileNameEnd = (position: number): number => {
    const end = names.from(text, position);
    if (end === position || text[end] !== ".") return -1;
    extensionAt.lastIndex = end;
    return extensionAt.test(text) ? extensionAt.lastIndex : -1;
  };

  const candidateAt = (position: number): ReferenceCandidate | null => {
    const character = text[position];
    if (markup && character === "[") {
      const labelEnd = labels.from(text, position + 1);
      if (labelEnd > position + 1 && text[labelEnd] === "]" && text[labelEnd + 1] === "(") {
        const targetEnd = targets.from(text, labelEnd + 2);
        if (targetEnd > labelEnd + 2 && text[targetEnd] === ")") {
          return {
            index: position,
            whole: text.slice(position, targetEnd + 1),
            linkLabel: text.slice(position + 1, labelEnd),
            linkTarget: text.slice(labelEnd + 2, targetEnd),
          };
        }
      }
    }
    if (markup && character === "\x60") {
      const codeEnd = codes.from(text, position + 1);
      if (codeEnd > position + 1 && text[codeEnd] === "\x60") {
        return { index: position, whole: text.slice(position, codeEnd + 1), codeContent: text.slice(position + 1, codeEnd) };
      }
    }
    if (character === "h" || character === "H" || character === "~" || character === "/" || text[position + 1] === ":") {
      anchoredCandidate.lastIndex = position;
      if (anchoredCandidate.test(text)) return { index: position, whole: text.slice(position, anchoredCandidate.lastIndex) };
    }
    let end = relativePathEnd(position);
    if (end < 0) end = fileNameEnd(position);
    return end < 0 ? null : { index: position, whole: text.slice(position, end) };
  };

  let position = 0;
  while (position < text.length) {
    const candidate = candidateAt(position);
    if (candidate) {
      yield candidate;
      position += candidate.whole.length;
    } else {
      position += (text.codePointAt(position) ?? 0) > 0xffff ? 2 : 1;
    }
  }
}

/** The candidates of one of the two patterns above; any other pattern is matched as it stands. */
export function* referenceCandidates(text: string, pattern: RegExp): Generator<ReferenceCandidate> {
  if (pattern.source === referencePattern.source || pattern.source === markupReferencePattern.source) {
    yield* scanCandidates(text, pattern.source === markupReferencePattern.source);
    return;
  }
  for (const match of text.matchAll(new RegExp(pattern.source, pattern.flags))) {
    const [whole, linkLabel, linkTarget, codeContent] = match;
    yield { index: match.index, whole, linkLabel, linkTarget, codeContent };
  }
}
