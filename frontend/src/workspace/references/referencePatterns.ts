// The candidates for references in running text, and in text shown without markdown rendering.

/**
 * Characters that may follow the start of a path: anything but white space, angle brackets, quotes,
 * backticks and the characters no file name holds.
 */
const pathCharacters = String.raw`[^\s<>"\x60|?*]+`;

const referenceAlternatives = [
  String.raw`https?:\/\/[^\s<>"\x60]+`,
  String.raw`[a-z]:[\\/]${pathCharacters}`,
  String.raw`~[\\/]${pathCharacters}`,
  String.raw`\/${pathCharacters}`,
  String.raw`(?:\.\.?[\\/])?[\p{L}\p{N}_@().-]+(?:[\\/]${pathCharacters})+`,
  String.raw`[\p{L}\p{N}_@()-]+\.[a-z][a-z0-9]{0,9}`,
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
