import type { Page } from "playwright-core";

// Where the paragraph a reader has at the top of the transcript's view stands at every animation frame, read
// at each frame the answer's are recorded at (answerFrames.ts, which must be recording), as the frame is drawn:
// by its element, or once that was replaced, by an element showing its text, the one nearest to where it stood.

interface ReaderPlace {
  paragraph: Element;
  text: string;
  /** Its top below the transcript's top when it was taken, in pixels. */
  offset: number;
  /** How far it stood from there at each frame since; null where no element showed its text. */
  moves: (number | null)[];
  stopped: boolean;
}

declare global {
  interface Window {
    __QM_READER_PLACE__?: ReaderPlace;
  }
}

/** The first paragraph of prose of the last answer below the top of the transcript's view that is built (else the
 * last above it), which the reader scrolls to a little below that top and reads: taken as the reader's place and
 * watched from the next frame on; answers its text and the height of its lines. */
export function watchReaderPlace(page: Page): Promise<{ text: string; lineHeight: number }> {
  return page.evaluate(() => {
    const transcript = document.querySelector(".transcript")!;
    const answer = [...transcript.querySelectorAll("article.message.assistant")].at(-1)!;
    const view = transcript.getBoundingClientRect();
    // Prose, long enough to be told apart from every other paragraph of the answer: no links, images or math,
    // which a streamed block may show otherwise than the finished answer (a link whose definition comes later).
    const prose = (candidate: Element) => candidate.textContent!.length >= 80 && !/[[\]]/.test(candidate.textContent!) && candidate.querySelector("a, button, img, .katex") === null;
    const paragraphs = [...answer.querySelectorAll("p")].filter(prose);
    const paragraph = paragraphs.find((candidate) => candidate.getBoundingClientRect().top >= view.top) ?? paragraphs.at(-1)!;
    transcript.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true }));
    transcript.scrollTop += paragraph.getBoundingClientRect().top - view.top - view.height / 4;
    const place: ReaderPlace = { paragraph, text: paragraph.textContent!, offset: paragraph.getBoundingClientRect().top - view.top, moves: [], stopped: false };
    window.__QM_READER_PLACE__ = place;
    window.__QM_FRAME_READS__!.push(() => {
      if (place.stopped) return;
      const top = transcript.getBoundingClientRect().top;
      const shown = place.paragraph.isConnected ? [place.paragraph] : [...transcript.querySelectorAll("p")].filter((candidate) => candidate.textContent === place.text);
      const moves = shown.map((element) => element.getBoundingClientRect().top - top - place.offset);
      const nearest = moves.reduce<number | null>((best, move) => (best === null || Math.abs(move) < Math.abs(best) ? move : best), null);
      if (nearest !== null && !place.paragraph.isConnected) place.paragraph = shown[moves.indexOf(nearest)]!;
      place.moves.push(nearest);
    });
    return { text: place.text, lineHeight: parseFloat(getComputedStyle(paragraph).lineHeight) };
  });
}

/** How far the paragraph stood from its place at each frame since it was taken; stops watching. */
export const readerPlaceMoves = (page: Page): Promise<(number | null)[]> =>
  page.evaluate(() => {
    const place = window.__QM_READER_PLACE__!;
    place.stopped = true;
    return place.moves;
  });
