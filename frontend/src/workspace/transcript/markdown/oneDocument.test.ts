// @vitest-environment node
// The page parses a text a window at a time; what it shows must be the one document the text is. Texts drawn
// at random from lines that move where blocks begin and end are parsed as the page parses them, cut at every
// line too, and as one document, in chat and in documents, with and without a last line feed.
import { differing, shortTexts, timeout } from "./testing/differentialTexts";

describe("a text parsed as the page parses it", () => {
  it("is the one document with 3,000 texts of lines that move where blocks begin and end, in chat and in documents", () => {
    for (const settings of ["chat", "document"] as const) expect(differing(shortTexts, settings)).toEqual([]);
  }, timeout);
});
