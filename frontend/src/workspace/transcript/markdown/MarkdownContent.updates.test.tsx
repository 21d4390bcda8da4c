import { act, render } from "@testing-library/react";
import { useDeferredValue } from "react";
import { createInlineMarkdownParser } from "./inlineMarkdownParser";
import { MarkdownContent } from "./MarkdownContent";
import { installMarkdownParser } from "./markdownParser";
import { createHeldParser } from "./testing/heldParser";

// Where a parsed text is shown, whether the render that shows it is urgent: a deferred value is the value
// itself only in a render that React does in slices, giving way to input and frames between them.
const shownRenders = vi.hoisted(() => [] as { urgent: boolean }[]);
vi.mock("./MarkdownSegments", () => ({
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
