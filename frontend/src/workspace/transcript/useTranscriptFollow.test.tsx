import { act, fireEvent, render, screen } from "@testing-library/react";
import { installManualFrames } from "../../foundation/testing/manualFrames";
import { inputSettleFrames } from "./readerInput";
import { clickSettleFrames, useTranscriptFollow } from "./useTranscriptFollow";

afterEach(() => vi.unstubAllGlobals());

/** A transcript whose geometry the test sets: the container shows `clientHeight` of `scrollHeight`; each
 * element of the content sits at its own offset from the content's top. */
function layout() {
  const state = { scrollHeight: 1000, clientHeight: 500, scrollTop: 0 };
  const offsets = new Map<Element, number>();
  const box = (top: number) => ({ top, bottom: top + 20, left: 0, right: 0, width: 0, height: 20, x: 0, y: top, toJSON: () => ({}) }) as DOMRect;
  return {
    state,
    offsets,
    attach(container: HTMLElement) {
      Object.defineProperties(container, {
        scrollHeight: { get: () => state.scrollHeight },
        clientHeight: { get: () => state.clientHeight },
        scrollTop: {
          get: () => state.scrollTop,
          set: (value: number) => (state.scrollTop = Math.max(0, Math.min(value, state.scrollHeight - state.clientHeight))),
        },
      });
      container.getBoundingClientRect = () => box(0);
    },
    place(element: Element, offset: number) {
      offsets.set(element, offset);
      element.getBoundingClientRect = () => box(offsets.get(element)! - state.scrollTop);
    },
  };
}

function Transcript({ followRef }: { followRef: { current: boolean } }) {
  const follow = useTranscriptFollow({
    transcriptFollowRef: followRef,
    hidden: false,
    conversationId: "c1",
    messageCount: 2,
    lastContent: "answer",
    isRunning: true,
    waitingApprovalIds: [],
  });
  return (
    <>
      <div data-testid="transcript" ref={follow.containerRef} onScroll={follow.onScroll} onClickCapture={follow.onClickCapture}>
        <div ref={follow.contentRef}>
          <button type="button">Copy</button>
        </div>
      </div>
      <output>{follow.following ? "following" : "not following"}</output>
    </>
  );
}

/** The transcript at its bottom, following, with its Copy button near the end. */
function renderAtBottom() {
  const frames = installManualFrames();
  const geometry = layout();
  const followRef = { current: true };
  const view = render(<Transcript followRef={followRef} />);
  geometry.attach(screen.getByTestId("transcript"));
  geometry.place(screen.getByRole("button"), 900);
  act(() => frames.runFrames());
  expect(geometry.state.scrollTop).toBe(500);
  return { frames, geometry, followRef, view };
}

describe("a transcript that follows its end", () => {
  it("keeps following when the content shrank under the view and grew below it before the scroll event came", () => {
    const { frames, geometry } = renderAtBottom();
    fireEvent.scroll(screen.getByTestId("transcript"));
    // What was measured shorter than guessed: the browser pulls the view up to the content's new end.
    geometry.state.scrollHeight = 800;
    geometry.state.scrollTop = 300;
    act(() => frames.resize());
    // The next delta's content is laid out below before the scroll event of that pull comes.
    geometry.state.scrollHeight = 1_400;
    fireEvent.scroll(screen.getByTestId("transcript"));
    expect(screen.getByRole("status").textContent).toBe("following");
    act(() => frames.resize());
    expect(geometry.state.scrollTop).toBe(900);
  });
});

describe("a click in the transcript", () => {
  it.each([
    ["moves nothing (Copy, a selection)", 0, "following", 700],
    ["grows the content below the clicked control", 600, "not following", 500],
  ])("that %s: once settled, new output is followed only from the bottom", (_, grownBelow, state, scrollTopAfterNewRow) => {
    const { frames, geometry, followRef } = renderAtBottom();
    fireEvent.click(screen.getByRole("button"));
    if (grownBelow > 0) {
      geometry.state.scrollHeight += grownBelow;
      act(() => frames.resize());
    }
    // The click's layout settles over the next frames.
    for (let frame = 0; frame < clickSettleFrames; frame += 1) act(() => frames.runFrames());
    expect(screen.getByRole("status").textContent).toBe(state);
    expect(followRef.current).toBe(state === "following");

    // A new tool row of the live run arrives at the end.
    geometry.state.scrollHeight += 200;
    act(() => frames.resize());
    expect(geometry.state.scrollTop).toBe(scrollTopAfterNewRow);
  });

  it("that moves the clicked control scrolls it back to where it was and drops the anchor", () => {
    const { frames, geometry } = renderAtBottom();
    const button = screen.getByRole("button");
    geometry.state.scrollTop = 300;
    fireEvent.click(button);
    // Content above the control grew by 120 px.
    geometry.state.scrollHeight += 120;
    geometry.offsets.set(button, 1020);
    act(() => frames.resize());
    expect(geometry.state.scrollTop).toBe(420);
    expect(screen.getByRole("status").textContent).toBe("not following");
  });
});

describe("a scroll event while following", () => {
  it.each([
    // The follow mode's own scroll lands, and items the list mounted for the new position grew the content below it.
    ["lands short of the end the content grew past meanwhile: the view keeps following", false, 527, "following", 778],
    ["moves up from the end (the user's): the view stays where the user left it", true, 400, "not following", 400],
  ])("that %s", (_, wheeled, landedAt, state, scrollTopAfterGrowth) => {
    const { frames, geometry } = renderAtBottom();
    const transcript = screen.getByTestId("transcript");
    fireEvent.scroll(transcript);
    if (wheeled) fireEvent.wheel(screen.getByRole("button"), { deltaY: -100 });
    geometry.state.scrollHeight = 1027;
    geometry.state.scrollTop = landedAt;
    geometry.state.scrollHeight = 1278;
    fireEvent.scroll(transcript);
    expect(screen.getByRole("status").textContent).toBe(state);
    act(() => frames.resize());
    expect(geometry.state.scrollTop).toBe(scrollTopAfterGrowth);
  });
});

describe("a scroll up of a view that follows", () => {
  const settle = (frames: { runFrames(): void }) => {
    for (let frame = 0; frame < inputSettleFrames; frame += 1) act(() => frames.runFrames());
  };
  /** Each case's input on the transcript, before the view is moved up. */
  it.each<[string, (transcript: HTMLElement, content: HTMLElement, frames: { runFrames(): void }) => void, string]>([
    ["with no input of the reader's (layout pulled it up) is undone", () => {}, "following"],
    ["after a wheel turned down is undone", (_, content) => fireEvent.wheel(content, { deltaY: 100 }), "following"],
    ["after a press in the content that did not drag (a click) is undone", (_, content) => {
      fireEvent.pointerDown(content, { pointerType: "mouse", buttons: 1 });
      fireEvent.pointerUp(content, { pointerType: "mouse" });
    }, "following"],
    ["frames after a wheel turned up whose scrolling ended is undone", (_, content, frames) => {
      fireEvent.wheel(content, { deltaY: -100 });
      settle(frames);
    }, "following"],
    ["frames after the scroll bar was let go is undone", (transcript, _, frames) => {
      fireEvent.pointerDown(transcript, { pointerType: "mouse", buttons: 1 });
      fireEvent.pointerUp(transcript, { pointerType: "mouse" });
      settle(frames);
    }, "following"],
    ["by a wheel turned up stops following", (_, content) => fireEvent.wheel(content, { deltaY: -100 }), "not following"],
    ["by a key that scrolls up stops following", (_, content) => fireEvent.keyDown(content, { key: "PageUp" }), "not following"],
    ["by shift and space stops following", (_, content) => fireEvent.keyDown(content, { key: " ", shiftKey: true }), "not following"],
    ["by a drag of the scroll bar stops following", (transcript) => fireEvent.pointerDown(transcript, { pointerType: "mouse", buttons: 1 }), "not following"],
    ["by a selection dragged from the content stops following", (_, content) => {
      fireEvent.pointerDown(content, { pointerType: "mouse", buttons: 1 });
      fireEvent.pointerMove(content, { pointerType: "mouse", buttons: 1 });
    }, "not following"],
    ["by a touch stops following", (_, content) => fireEvent.touchStart(content), "not following"],
    ["by focus moving into the transcript stops following", (_, content) => fireEvent.focusIn(content), "not following"],
  ])("%s", (_, input, state) => {
    const { frames, geometry, followRef } = renderAtBottom();
    const transcript = screen.getByTestId("transcript");
    fireEvent.scroll(transcript);
    input(transcript, screen.getByRole("button"), frames);
    geometry.state.scrollTop = 300;
    fireEvent.scroll(transcript);
    expect(screen.getByRole("status").textContent).toBe(state);
    expect(followRef.current).toBe(state === "following");
    expect(geometry.state.scrollTop).toBe(state === "following" ? 500 : 300);
  });

  it("by a drag of the scroll bar stops following all the while the bar is held, however many frames pass", () => {
    const { frames, geometry } = renderAtBottom();
    const transcript = screen.getByTestId("transcript");
    fireEvent.scroll(transcript);
    fireEvent.pointerDown(transcript, { pointerType: "mouse", buttons: 1 });
    settle(frames);
    settle(frames);
    geometry.state.scrollTop = 300;
    fireEvent.scroll(transcript);
    expect(screen.getByRole("status").textContent).toBe("not following");
  });

  it("keeps counting as the reader's while the scroll events of a smooth scroll go on past the settling frames", () => {
    const { frames, geometry } = renderAtBottom();
    const transcript = screen.getByTestId("transcript");
    fireEvent.scroll(transcript);
    fireEvent.wheel(screen.getByRole("button"), { deltaY: -100 });
    // The animation moves the view a little in each frame, staying near the end for more frames than the settling takes.
    for (let frame = 0; frame < inputSettleFrames * 2; frame += 1) {
      geometry.state.scrollTop -= 2;
      fireEvent.scroll(transcript);
      act(() => frames.runFrames());
    }
    geometry.state.scrollTop = 300;
    fireEvent.scroll(transcript);
    expect(screen.getByRole("status").textContent).toBe("not following");
  });
});

describe("the place of a reader who scrolled up", () => {
  /** A long answer laid out by hand: each block stands at its own offset (px) in the content, `height` px tall;
   * the view shows 500 px of 10,000 from `scrollTop` on. */
  function readingAnswer(content: string) {
    const frames = installManualFrames();
    const state = { scrollHeight: 10_000, scrollTop: 0 };
    const followRef = { current: false };
    function Answer({ lastContent }: { lastContent: string }) {
      const follow = useTranscriptFollow({ transcriptFollowRef: followRef, hidden: false, conversationId: "c1", messageCount: 2, lastContent, isRunning: true, waitingApprovalIds: [] });
      return (
        <>
          <div data-testid="transcript" ref={follow.containerRef} onScroll={follow.onScroll}>
            <div ref={follow.contentRef}>
              <div data-testid="item">
                <article data-testid="answer">
                  <p data-testid="above">Text above the view, which grows.</p>
                  <p data-testid="read">The paragraph the reader reads, at the view&apos;s top.</p>
                  <p data-testid="next">The paragraph after it.</p>
                </article>
              </div>
            </div>
          </div>
          <output>{follow.following ? "following" : "not following"}</output>
        </>
      );
    }
    const view = render(<Answer lastContent={content} />);
    const container = screen.getByTestId("transcript");
    Object.defineProperties(container, {
      scrollHeight: { get: () => state.scrollHeight },
      clientHeight: { get: () => 500 },
      scrollTop: { get: () => state.scrollTop, set: (value: number) => (state.scrollTop = Math.max(0, Math.min(value, state.scrollHeight - 500))) },
    });
    container.getBoundingClientRect = () => new DOMRect(0, 0, 800, 500);
    const boxes = new Map<Element, [number, number]>();
    const place = (element: Element, top: number, height: number) => {
      boxes.set(element, [top, height]);
      element.getBoundingClientRect = () => new DOMRect(0, boxes.get(element)![0] - state.scrollTop, 800, boxes.get(element)![1]);
    };
    place(screen.getByTestId("item"), 0, 10_000);
    place(screen.getByTestId("answer"), 0, 10_000);
    place(screen.getByTestId("above"), 0, 4_000);
    place(screen.getByTestId("read"), 4_100, 60);
    place(screen.getByTestId("next"), 4_160, 60);
    /** The reader turns the wheel towards `top` and the view goes there: its scroll event comes. */
    const scrollTo = (top: number) => {
      fireEvent.wheel(screen.getByTestId("read"), { deltaY: top - state.scrollTop });
      state.scrollTop = top;
      fireEvent.scroll(container);
    };
    /** What is above the read paragraph grew by `grown` px: the blocks below it move down by as much. */
    const growAbove = (grown: number) => {
      for (const testId of ["read", "next"]) boxes.get(screen.getByTestId(testId))![0] += grown;
      state.scrollHeight += grown;
    };
    const readAt = () => screen.getByTestId("read").getBoundingClientRect().top;
    return { frames, state, followRef, view, Answer, place, scrollTo, growAbove, readAt };
  }

  it("keeps the paragraph read at the view's top where it was as what is above it inside its answer grows", () => {
    const { frames, scrollTo, growAbove, readAt } = readingAnswer("answer");
    scrollTo(4_050);
    expect(readAt()).toBe(50);
    growAbove(300);
    act(() => frames.resize());
    expect(readAt()).toBe(50);
  });

  it("keeps it in the frame after a change that leaves the content's height as it was", async () => {
    const { frames, scrollTo, growAbove, readAt } = readingAnswer("answer");
    scrollTo(4_050);
    // An item taken away above as much grows below: the content is as tall as before, nothing is resized.
    growAbove(-200);
    await act(async () => screen.getByTestId("above").setAttribute("class", "shorter"));
    act(() => frames.runFrames());
    expect(readAt()).toBe(50);
  });

  it("takes the scroll event of its own correction for none of the reader's, and makes up for a change laid out before it comes", () => {
    const { frames, state, scrollTo, growAbove, readAt } = readingAnswer("answer");
    scrollTo(4_050);
    growAbove(300);
    act(() => frames.resize());
    // Before the correction's scroll event comes, what is above shrinks again.
    growAbove(-120);
    fireEvent.scroll(screen.getByTestId("transcript"));
    act(() => frames.resize());
    expect(readAt()).toBe(50);
    expect(state.scrollTop).toBe(4_230);
    expect(screen.getByRole("status").textContent).toBe("not following");
  });

  it.each([
    ["made up for first", true],
    ["with no resize between", false],
  ])("keeps where the reader scrolled when what is above grows before that scroll's event comes, %s", (_, resizedFirst) => {
    const { frames, state, scrollTo, growAbove, readAt } = readingAnswer("answer");
    scrollTo(4_050);
    // The reader scrolls on by 100 px, and what is above grows by 300 px before the scroll event comes.
    fireEvent.wheel(screen.getByTestId("read"), { deltaY: 100 });
    state.scrollTop = 4_150;
    growAbove(300);
    if (resizedFirst) act(() => frames.resize());
    fireEvent.scroll(screen.getByTestId("transcript"));
    act(() => frames.resize());
    act(() => frames.runFrames());
    expect(readAt()).toBe(-50);
    expect(state.scrollTop).toBe(4_450);
    expect(screen.getByRole("status").textContent).toBe("not following");
  });

  it("keeps the paragraph built again for the same text where the one read was", () => {
    const { frames, place, scrollTo, readAt } = readingAnswer("answer");
    scrollTo(4_050);
    // The finished answer replaces the streamed paragraphs by its own, further down by 500 px.
    const read = screen.getByTestId("read");
    const next = screen.getByTestId("next");
    const again = read.cloneNode(true) as Element;
    read.replaceWith(again);
    next.replaceWith(next.cloneNode(true));
    place(again, 4_600, 60);
    act(() => frames.resize());
    expect(again.getBoundingClientRect().top).toBe(50);
    expect(readAt()).toBe(50);
  });

  it("stops following for a scroll up that comes between new output and its frame", () => {
    const { frames, state, followRef, view, Answer, scrollTo } = readingAnswer("answer");
    followRef.current = true;
    scrollTo(9_500);
    // A delta arrives: the end is to be shown in the next frame. The reader scrolls up before that frame.
    view.rerender(<Answer lastContent="answer grown" />);
    scrollTo(4_050);
    act(() => frames.runFrames());
    expect(state.scrollTop).toBe(4_050);
    expect(followRef.current).toBe(false);
    expect(screen.getByRole("status").textContent).toBe("not following");
  });
});
