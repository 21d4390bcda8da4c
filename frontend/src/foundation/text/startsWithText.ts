// Whether a text begins with another, as fast on a megabyte as the engine compares two strings. A streamed
// answer asks this of its whole text at every delta; the engine's own `startsWith` compares character by
// character (about a millisecond a megabyte, several times a delta), while a comparison of the slice of the
// same length compares the characters a block at a time and costs no copy.
export function startsWithText(text: string, prefix: string): boolean {
  return text.length >= prefix.length && (prefix.length === text.length ? text === prefix : text.slice(0, prefix.length) === prefix);
}
