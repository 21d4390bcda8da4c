import { act, render } from "@testing-library/react";
import { MarkdownContent } from "./MarkdownContent";
import { hasFinishedMarkdown, prepareFinishedMarkdown } from "./finishedMarkdown";
import { createMarkdownDeferral, MarkdownDeferralContext, type MarkdownDeferral } from "./markdownDeferral";
import "./testing/parsedInPlace";

beforeEach(() => vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] }));
afterEach(() => vi.useRealTimers());

const nextFrame = () => act(() => vi.advanceTimersToNextFrame());
const pending = (container: HTMLElement) => container.querySelector<HTMLElement>(".message-markdown-pending");

function renderWith(deferral: MarkdownDeferral | null, ...texts: string[]) {
  return render(
    <MarkdownDeferralContext.Provider value={deferral}>
      {texts.map((text) => (
        <MarkdownContent key={text} content={text} />
      ))}
    </MarkdownDeferralContext.Provider>,
  );
}

describe("deferred markdown", () => {
  it("shows a text not parsed yet as it is, parses it in one frame and mounts it in the next", () => {
    const text = "A **first** answer, deferred";
    const { container } = renderWith(createMarkdownDeferral(), text);
    expect(pending(container)).toHaveTextContent(text);
    expect(pending(container)).toHaveAttribute("aria-busy", "true");
    expect(hasFinishedMarkdown(text)).toBe(false);
    nextFrame();
    expect(hasFinishedMarkdown(text)).toBe(true);
    expect(pending(container)).not.toBeNull();
    nextFrame();
    expect(pending(container)).toBeNull();
    expect(container.querySelector("strong")).toHaveTextContent("first");
  });

  it("mounts a parsed text in the next frame even when the cache has let its tree go meanwhile", () => {
    const text = "A **fourth** answer, pushed out of the cache";
    const { container } = renderWith(createMarkdownDeferral(), text);
    nextFrame();
    // As many other answers as the cache keeps, rendered between the two frames.
    for (let index = 0; index < 400; index++) prepareFinishedMarkdown(`other ${index}`);
    expect(hasFinishedMarkdown(text)).toBe(false);
    nextFrame();
    expect(pending(container)).toBeNull();
    expect(container.querySelector("strong")).toHaveTextContent("fourth");
  });

  it("parses nothing while held, yet mounts what was parsed meanwhile, and parses the rest once released", () => {
    const [waiting, preparedElsewhere] = ["A **held** answer", "A **prepared** answer"];
    const deferral = createMarkdownDeferral();
    deferral.hold(true);
    const { container } = renderWith(deferral, waiting, preparedElsewhere);
    const shown = () => [...container.querySelectorAll("strong")].map((element) => element.textContent);
    for (let frame = 0; frame < 3; frame++) nextFrame();
    expect(hasFinishedMarkdown(waiting)).toBe(false);
    expect(shown()).toEqual([]);
    prepareFinishedMarkdown(preparedElsewhere);
    nextFrame();
    expect(shown()).toEqual(["prepared"]);
    deferral.hold(false);
    nextFrame();
    nextFrame();
    expect(shown()).toEqual(["held", "prepared"]);
  });

  it.each([
    ["a text parsed before", createMarkdownDeferral(), true],
    ["any text where no deferral is offered", null, false],
  ])("mounts %s at once", (_, deferral, parsedBefore) => {
    const text = `A **second** answer, ${parsedBefore ? "parsed" : "not deferred"}`;
    if (parsedBefore) prepareFinishedMarkdown(text);
    const { container } = renderWith(deferral, text);
    expect(pending(container)).toBeNull();
    expect(container.querySelector("strong")).toHaveTextContent("second");
  });

  it("does one step a frame, oldest first, and forgets a text unmounted before its turn", () => {
    const texts = ["Third **one**", "Third **two**", "Third **three**"];
    const deferral = createMarkdownDeferral();
    const { container, rerender } = renderWith(deferral, ...texts);
    expect(container.querySelectorAll(".message-markdown-pending")).toHaveLength(3);
    rerender(
      <MarkdownDeferralContext.Provider value={deferral}>
        <MarkdownContent key={texts[0]} content={texts[0]!} />
        <MarkdownContent key={texts[2]} content={texts[2]!} />
      </MarkdownDeferralContext.Provider>,
    );
    const mountedAfter = (frames: number) => {
      for (let frame = 0; frame < frames; frame++) nextFrame();
      return [...container.querySelectorAll("strong")].map((element) => element.textContent);
    };
    expect(mountedAfter(2)).toEqual(["one"]);
    expect(mountedAfter(1)).toEqual(["one"]);
    expect(mountedAfter(1)).toEqual(["one", "three"]);
    expect(hasFinishedMarkdown(texts[1]!)).toBe(false);
  });
});
