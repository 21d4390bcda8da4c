import { detachedCopy } from "./detachedCopy";
import { retainedBytes, retainedMemoryTimeout, streamText } from "./testing/retainedMemory";

// An answer that grows by deltas, a piece of it kept at each: as a slice, each piece keeps that whole version.
function piecesOfGrowingText(keep: (piece: string) => string): string[] {
  const pieces: string[] = [];
  streamText(Array.from({ length: 300 }, (_, delta) => `Paragraph ${delta} of an answer that grows by deltas. `.repeat(20)), (text) => pieces.push(keep(text.slice(-200))));
  return pieces;
}

it("keeps a piece of a growing text without the text it was cut from", async () => {
  // 300 versions of up to 330 KB: some 50 MB held by slices, 60 KB by their copies.
  expect(await retainedBytes(() => piecesOfGrowingText((piece) => piece))).toBeGreaterThan(20_000_000);
  const copies = piecesOfGrowingText(detachedCopy);
  expect(await retainedBytes(() => piecesOfGrowingText(detachedCopy))).toBeLessThan(2_000_000);
  expect(copies[299]).toBe(`Paragraph 299 of an answer that grows by deltas. `.repeat(20).slice(-200));
}, retainedMemoryTimeout);
