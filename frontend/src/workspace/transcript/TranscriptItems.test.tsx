import { act, fireEvent, render, screen } from "@testing-library/react";
import { createRef, useLayoutEffect, useRef } from "react";
import { MarkdownContent } from "./markdown/MarkdownContent";
import { fastScrollSettleMs } from "./fastScroll";
import { TranscriptItems, wholeTranscriptItems, type TranscriptEntry, type TranscriptWindow } from "./TranscriptItems";
import "./markdown/testing/parsedInPlace";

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

interface TranscriptProps {
  items: TranscriptEntry[];
  /** Whether it opens at its end and follows it. */
  atEnd: boolean;
  /** Whether it follows its end later on, when that changes after it opened. */
  follows?: { current: boolean };
  windowRef?: React.Ref<TranscriptWindow>;
}

function Transcript({ items, atEnd, follows, windowRef }: TranscriptProps) {
  const scroller = useRef<HTMLDivElement>(null);
  return (
    <div ref={scroller} data-testid="scroller">
      <TranscriptItems
        entries={items}
        scrollElement={scroller}
        contentRef={() => {}}
        followsEnd={() => (follows ? follows.current : atEnd)}
        windowRef={windowRef ?? null}
      />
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

  it("tells assistive technology how long the whole list is and where each mounted item stands", () => {
    render(<Transcript items={entries(200)} atEnd />);
    const items = screen.getAllByRole("listitem");
    expect(screen.getByRole("list")).toContainElement(items[0]!);
    expect(items.length).toBeLessThan(20);
    for (const item of items) {
      expect(item).toHaveAttribute("aria-setsize", "200");
      expect(item).toHaveAttribute("aria-posinset", String(Number(item.dataset.index) + 1));
    }
    expect(items.at(-1)).toHaveAttribute("aria-posinset", "200");
  });

  it("keeps an item mounted out of view while its audio plays, and lets it go once paused", () => {
    const items = entries(200, (index) => (index === 199 ? { node: <audio data-testid="m199" aria-label="voice.mp3" /> } : {}));
    render(<Transcript items={items} atEnd />);
    const audio = screen.getByTestId<HTMLAudioElement>("m199");
    const playing = (paused: boolean, event: string) => {
      Object.defineProperty(audio, "paused", { value: paused, configurable: true });
      act(() => void audio.dispatchEvent(new Event(event)));
    };
    playing(false, "play");
    // The view goes to the top of the transcript.
    const scroller = screen.getByTestId("scroller");
    Object.defineProperty(scroller, "clientHeight", { value: 800, configurable: true });
    Object.defineProperty(scroller, "scrollTop", { value: 0, configurable: true });
    fireEvent.scroll(scroller);
    expect(mounted()).toContain("m0");
    expect(mounted()).not.toContain("m198");
    expect(audio.isConnected).toBe(true);
    playing(true, "pause");
    expect(audio.isConnected).toBe(false);
  });

  describe("guesses of unmeasured items", () => {
    // Mounted items measure 500 px in a box 800 px wide; each unmounted one is guessed at 300 px by itself.
    const measuredHeight = 500;
    const guessed = 300;
    const gap = 14;
    beforeEach(() => {
      vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
        return this.classList.contains("transcript-item") ? measuredHeight : 0;
      });
      vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
        return this.classList.contains("transcript-items") ? 800 : 0;
      });
    });
    /** Every item ever mounted, and so measured, in view or not any more. */
    let measured: Set<string>;
    beforeEach(() => {
      measured = new Set();
    });
    function Item({ id }: { id: string }) {
      useLayoutEffect(() => {
        measured.add(id);
      }, [id]);
      return <p>{id}</p>;
    }
    const guessedEntries = (prefix: string, widths: number[] = []) =>
      entries(200, (index) => ({
        key: `${prefix}${index}`,
        node: <Item id={`${prefix}${index}`} />,
        estimate: (width: number) => {
          widths.push(width);
          return guessed;
        },
      }));
    const mountedKeys = () => [...document.querySelectorAll<HTMLElement>(".transcript-item")].map((item) => item.dataset.key!);
    /** The space the unmounted items of `prefix`0..199 take: measured ones at their height, the others at their guess. */
    const unmountedSpace = (prefix: string) => {
      const shown = new Set(mountedKeys());
      return Array.from({ length: 200 }, (_, index) => `${prefix}${index}`)
        .filter((key) => !shown.has(key))
        .reduce((total, key) => total + (measured.has(key) ? measuredHeight : guessed) + gap, 0);
    };
    /** The space below the last mounted item, which stands for the items after it. */
    const spaceBelow = () => parseFloat(document.querySelector<HTMLElement>(".transcript-items")!.style.paddingBottom);

    it("places each unmounted item by its own guess at the items' width, however the mounted ones measured", () => {
      const widths: number[] = [];
      render(<Transcript items={guessedEntries("own", widths)} atEnd={false} />);
      expect(mountedKeys().length).toBeLessThan(20);
      expect(spaceBelow()).toBe(unmountedSpace("own"));
      expect(widths.at(-1)).toBe(800);
    });

    it("places the items of a transcript opened again by the heights they were measured at", () => {
      const first = render(<Transcript items={guessedEntries("again")} atEnd />);
      expect(measured.has("again199")).toBe(true);
      first.unmount();
      render(<Transcript items={guessedEntries("again")} atEnd={false} />);
      expect(mountedKeys()).not.toContain("again199");
      expect(spaceBelow()).toBe(unmountedSpace("again"));
    });
  });

  describe("answers coming into view", () => {
    beforeEach(() => vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "setTimeout", "clearTimeout", "performance"] }));
    afterEach(() => vi.useRealTimers());
    const nextFrame = () => act(() => vi.advanceTimersToNextFrame());
    // Each answer's text is its own, so that none of them was parsed by an earlier test.
    const answers = (run: string) =>
      entries(200, (index) => ({ node: <MarkdownContent content={`Answer **${run} ${index}**`} />, messageId: `m${index}` }));
    const shownAnswer = (index: number, run: string) => screen.queryByText(`${run} ${index}`, { selector: "strong" });
    const placeholders = () => document.querySelectorAll(".transcript-item .message-markdown-pending").length;
    const coming = (from: number) => [...document.querySelectorAll<HTMLElement>(".transcript-item")].filter((item) => Number(item.dataset.index) >= from);
    function scrollTo(top: number) {
      const scroller = screen.getByTestId("scroller");
      Object.defineProperty(scroller, "clientHeight", { value: 800, configurable: true });
      Object.defineProperty(scroller, "scrollTop", { value: top, configurable: true });
      fireEvent.scroll(scroller);
    }
    /** Opens the transcript at its top, shown for a frame, with its scroll element found. */
    function open(run: string) {
      const items = answers(run);
      const { rerender } = render(<Transcript items={items} atEnd={false} />);
      expect(shownAnswer(0, run)).not.toBeNull();
      expect(placeholders()).toBe(0);
      nextFrame();
      // The list finds its scroll element at a later render (the element's ref is set after the list's effects).
      rerender(<Transcript items={items} atEnd={false} />);
    }

    it("mount at once when the transcript opens, and a frame after being parsed once it is shown", () => {
      open("opened");
      // Moved less than half its height: read, not raced, so the answers coming in are parsed at once.
      const before = coming(0).length;
      scrollTo(300);
      const arrived = coming(before);
      expect(arrived.length).toBeGreaterThan(0);
      // Each keeps its message's place and id while its markdown waits.
      expect(placeholders()).toBe(arrived.length);
      for (let frame = 0; frame < 2 * arrived.length; frame++) nextFrame();
      expect(placeholders()).toBe(0);
      expect(shownAnswer(Number(arrived[0]!.dataset.index), "opened")).not.toBeNull();
    });

    it("stay placeholders while the view races past them, and are parsed once it settles", () => {
      open("raced");
      scrollTo(100 * (itemHeight + 14));
      const arrived = coming(90);
      expect(arrived.length).toBeGreaterThan(0);
      // Frames go by while it still counts as racing: nothing is parsed for them.
      for (let frame = 0; frame < 5; frame++) nextFrame();
      expect(placeholders()).toBe(arrived.length);
      expect(arrived.some((item) => shownAnswer(Number(item.dataset.index), "raced"))).toBe(false);
      act(() => vi.advanceTimersByTime(fastScrollSettleMs));
      for (let frame = 0; frame < 2 * arrived.length; frame++) nextFrame();
      expect(placeholders()).toBe(0);
      expect(shownAnswer(100, "raced")).not.toBeNull();
    });

    it("mount at once when they arrive at the end while the view follows it", () => {
      const items = answers("arrived");
      const { rerender } = render(<Transcript items={items} atEnd />);
      nextFrame();
      // The run's answer, with the id the conversation's reload gave it, replaces what streamed.
      const more = [...items, { key: "m200", messageId: "m200", node: <MarkdownContent content="Answer **arrived 200**" /> }];
      rerender(<Transcript items={more} atEnd />);
      expect(shownAnswer(200, "arrived")).not.toBeNull();
      expect(placeholders()).toBe(0);
    });

    it("are not prepared ahead in idle time while the view races", () => {
      const prepared: number[] = [];
      const items = entries(200, (index) => ({ prepare: () => prepared.push(index) }));
      const { rerender } = render(<Transcript items={items} atEnd={false} />);
      nextFrame();
      rerender(<Transcript items={items} atEnd={false} />);
      act(() => vi.advanceTimersByTime(100));
      expect(prepared.length).toBeGreaterThan(0);
      prepared.length = 0;
      scrollTo(100 * (itemHeight + 14));
      act(() => vi.advanceTimersByTime(fastScrollSettleMs - 20));
      expect(prepared).toEqual([]);
      act(() => vi.advanceTimersByTime(100));
      expect(prepared).toContain(100);
    });

    it("mount at once when brought into view by their id", () => {
      const windowRef = createRef<TranscriptWindow>();
      // Located from elsewhere: the view no longer follows its end.
      const follows = { current: true };
      render(<Transcript items={answers("revealed")} atEnd follows={follows} windowRef={windowRef} />);
      nextFrame();
      follows.current = false;
      act(() => {
        windowRef.current!.reveal("m10");
      });
      expect(shownAnswer(10, "revealed")).not.toBeNull();
    });
  });
});
