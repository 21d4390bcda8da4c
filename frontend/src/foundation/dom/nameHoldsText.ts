// Whether an accessible name holds the words its control shows, so that speech control finds the control
// by what it reads on the screen.

const wordSegmenter = new Intl.Segmenter(undefined, { granularity: "word" });

/** The words of a text, without case or accents; every character but letters and digits separates them. */
function words(text: string): string[] {
  const plain = text
    .normalize("NFKD")
    .replace(/\p{M}/gu, "")
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, " ");
  return [...wordSegmenter.segment(plain)].filter((part) => part.isWordLike).map((part) => part.segment);
}

/** Whether `name` holds the words of `shown`, in their order and side by side. */
export function nameHoldsText(name: string, shown: string): boolean {
  const wanted = words(shown);
  const named = words(name);
  for (let start = 0; start + wanted.length <= named.length; start++) {
    if (wanted.every((word, offset) => named[start + offset] === word)) return true;
  }
  return false;
}
