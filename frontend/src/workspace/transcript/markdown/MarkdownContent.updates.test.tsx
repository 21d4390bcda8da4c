import { act, render } from "@testing-library/react";
import { useDeferredValue } from "react";
import { createInlineMarkdownParser } from "./inlineMarkdownParser";
import { MarkdownContent } from "./MarkdownContent";
import { installMarkdownParser } from "./markdownParser";
import { createHeldParser } from "./testing/heldParser";

// Where a parsed text is shown, whether the render that shows it is urgent: a deferred value is the value
// itself only in a render that React does in slices, giving way to input and frames between them.
const shownRenders = vi.hoisted(() => [] as { urgent: boolean }[]);
vi.mock("./MarkdownSegments", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./MarkdownSegments")>()),
  MarkdownSegments: function ShownSegments({ segments }: { segments: unknown }) {
    shownRenders.push({ urgent: useDeferredValue(segments) !== segments });
    return null;
  },
}));

afterAll(() => installMarkdownParser(createInlineMarkdownParser()));

// A streaming answer changes at every delta, and its parses arrive as often: they must not hold the page.
it("shows a streaming answer's parsed growth in an update that gives way to input and frames", () => {
  const parser = createHeldParser();
  installMarkdownParser(parser);
  const { rerender } = render(<MarkdownContent content="Some **words**" streaming />);
  act(() => parser.answerAll());
  // Its last elements stay while the grown text is parsed, then give way to the new ones.
  rerender(<MarkdownContent content="Some **words** and more" streaming />);
  shownRenders.splice(0);
  act(() => parser.answerAll());
  expect(shownRenders).toEqual([{ urgent: false }]);
});

// A finished answer's tree is built in slices that give way to frames and input: the reader may scroll before
// it shows, and where they went is kept.
it.each([
  ["left at its end, is put back at its end", false, 1500],
  ["scrolled away before the tree showed, stays where it was scrolled", true, 100],
])("keeps a transcript that follows the answer, %s", (_, scrolls, shownTop) => {
  const parser = createHeldParser();
  installMarkdownParser(parser);
  const content = "Some **words**\n\nand more\n";
  const box = document.createElement("div");
  box.style.overflowY = "auto";
  document.body.append(box);
  let height = 1000;
  Object.defineProperty(box, "scrollHeight", { get: () => height });
  Object.defineProperty(box, "clientHeight", { value: 100 });
  render(<MarkdownContent content={content} />, { container: box });
  box.scrollTop = 900;
  act(() => {
    parser.answerAll();
    // The tree grows the content; the reader scrolls up before it shows.
    height = 1500;
    if (scrolls) box.scrollTop = 100;
  });
  expect(box.scrollTop).toBe(shownTop);
  box.remove();
});
