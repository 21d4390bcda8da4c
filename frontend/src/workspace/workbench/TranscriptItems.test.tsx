import { act, render } from "@testing-library/react";
import { createRef, useRef } from "react";
import { TranscriptItems, wholeTranscriptItems, type TranscriptEntry, type TranscriptWindow } from "./TranscriptItems";

// jsdom lays nothing out and scrolls nothing: every item is taken as 200 px tall (as tall as an unmeasured
// one is assumed to be, so that the end stays where it was first placed) and the transcript as 800 px high.
const itemHeight = 200;
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.classList.contains("transcript-item") ? itemHeight : 0;
  });
});
afterEach(() => vi.restoreAllMocks());

const entries = (count: number, fields: (index: number) => Partial<TranscriptEntry> = () => ({})): TranscriptEntry[] =>
  Array.from({ length: count }, (_, index) => ({
    key: `m${index}`,
    messageId: `m${index}`,
    node: <p data-testid={`m${index}`}>message {index}</p>,
    ...fields(index),
  }));

function Transcript({ items, atEnd, windowRef }: { items: TranscriptEntry[]; atEnd: boolean; windowRef?: React.Ref<TranscriptWindow> }) {
  const scroller = useRef<HTMLDivElement>(null);
  return (
    <div ref={scroller} data-testid="scroller">
      <TranscriptItems entries={items} scrollElement={scroller} contentRef={() => {}} opensAtEnd={() => atEnd} windowRef={windowRef ?? null} />
    </div>
  );
}

const mounted = () => [...document.querySelectorAll(".transcript-item p")].map((item) => item.getAttribute("data-testid"));

describe("the windowed transcript", () => {
  it.each([
    ["opening at the end mounts the last items only", entries(200), true, (ids: (string | null)[]) => ids.includes("m199") && !ids.includes("m0")],
    ["opening at the top mounts the first items only", entries(200), false, (ids: (string | null)[]) => ids.includes("m0") && !ids.includes("m199")],
    [
      "an item kept mounted stays out of view",
      entries(200, (index) => ({ keep: index === 3 })),
      true,
      (ids: (string | null)[]) => ids.includes("m199") && ids.includes("m3") && !ids.includes("m4"),
    ],
  ])("%s", (_, items, atEnd, holds) => {
    render(<Transcript items={items} atEnd={atEnd} />);
    const ids = mounted();
    expect(ids.length).toBeLessThan(20);
    expect(holds(ids)).toBe(true);
    // Items stay in document order.
    expect(ids).toEqual([...ids].sort((a, b) => Number(a!.slice(1)) - Number(b!.slice(1))));
  });

  it("mounts a short transcript whole", () => {
    render(<Transcript items={entries(wholeTranscriptItems)} atEnd />);
    expect(mounted()).toHaveLength(wholeTranscriptItems);
  });

  it("mounts a message brought into view by its id, and knows no other", () => {
    const windowRef = createRef<TranscriptWindow>();
    render(<Transcript items={entries(200)} atEnd windowRef={windowRef} />);
    expect(mounted()).not.toContain("m10");
    let found = false;
    act(() => {
      found = windowRef.current!.reveal("m10");
    });
    expect(found).toBe(true);
    expect(mounted()).toContain("m10");
    expect(windowRef.current!.reveal("elsewhere")).toBe(false);
  });
});
