// A piece of a text that holds nothing else of it. The engine makes a slice of a long text a view into that
// text, so a piece kept while an answer streams (a finished block, a group of a long list, a parsed text)
// keeps the whole answer as it was at that delta: with a piece kept at most deltas, every version of a
// megabyte answer, a gigabyte in all, which the collector then frees in pauses of a quarter second.
// Joined to another text, the piece is copied when it is cut off again.
export function detachedCopy(text: string): string {
  return (" " + text).slice(1);
}
