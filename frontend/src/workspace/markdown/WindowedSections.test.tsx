import { act, render } from "@testing-library/react";
import { sectionsPerFrame, WindowedSections } from "./WindowedSections";

// A page laid out by hand: the scroll box shows 800 px from `scrolled` on; each section is 1,000 px tall once
// built and stands where the sections before it end.
const viewHeight = 800;
const builtHeight = 1000;
let scrolled = 0;
let observed: { callback: IntersectionObserverCallback; targets: Element[] }[] = [];

class StandInObserver {
  targets: Element[] = [];
  constructor(readonly callback: IntersectionObserverCallback) {
    observed.push(this);
  }
  observe(target: Element) {
    this.targets.push(target);
  }
  disconnect() {
    observed = observed.filter((entry) => entry !== this);
  }
}

const sectionTop = (element: HTMLElement) => {
  let top = 0;
  for (let at = element.previousElementSibling as HTMLElement | null; at; at = at.previousElementSibling as HTMLElement | null) top += heightOf(at);
  return top;
};
const heightOf = (element: HTMLElement) => (element.classList.contains("markdown-section-pending") ? parseFloat(element.style.height) : builtHeight);

beforeEach(() => {
  scrolled = 0;
  observed = [];
  vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
  vi.stubGlobal("IntersectionObserver", StandInObserver);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(700);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.classList.contains("markdown-section") ? heightOf(this) : 0;
  });
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    if (this.classList.contains("scroller")) return new DOMRect(0, 0, 700, viewHeight);
    const top = this.classList.contains("markdown-section") ? sectionTop(this) - scrolled : -scrolled;
    return new DOMRect(0, top, 700, this.classList.contains("markdown-section") ? heightOf(this) : 10 * builtHeight);
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const nextFrame = () => act(() => vi.advanceTimersToNextFrame());

function renderSections() {
  // Fresh sections each time: measured heights are kept by section, for as long as the section lives.
  const sections = Array.from({ length: 10 }, (_, index) => ({ index }));
  const view = render(
    <div className="scroller" style={{ overflowY: "auto" }}>
      <WindowedSections sections={sections} estimate={() => 600} renderSection={(section) => <p>section {section.index}</p>} />
    </div>,
  );
  const built = () => [...view.container.querySelectorAll("p")].map((element) => element.textContent);
  const boxes = () => [...view.container.querySelectorAll<HTMLElement>(".markdown-section-pending")].map((element) => element.style.height);
  /** What the observer reports after the view moved to `top`. */
  const scrollTo = (top: number) => {
    scrolled = top;
    act(() => {
      for (const { callback, targets } of observed) {
        callback(
          targets.map((target) => {
            const rect = target.getBoundingClientRect();
            return { target, isIntersecting: rect.bottom >= -viewHeight && rect.top <= 2 * viewHeight } as IntersectionObserverEntry;
          }),
          {} as IntersectionObserver,
        );
      }
    });
  };
  return { built, boxes, scrollTo };
}

describe("windowed sections", () => {
  it("builds only the sections in and near the view, and the rest are boxes of their guessed height", () => {
    const { built, boxes } = renderSections();
    expect(built()).toEqual(["section 0", "section 1"]);
    for (let frame = 0; frame < 5; frame++) nextFrame();
    expect(built()).toEqual(["section 0", "section 1", "section 2"]);
    expect(boxes()).toEqual(Array(7).fill("600px"));
  });

  it("keeps a built section that left the reach while it is still near, so that nothing comes and goes", () => {
    const { built, scrollTo } = renderSections();
    for (let frame = 0; frame < 3; frame++) nextFrame();
    scrollTo(2600);
    for (let frame = 0; frame < 3; frame++) nextFrame();
    expect(built().slice(0, 3)).toEqual(["section 0", "section 1", "section 2"]);
  });

  it("builds a few sections a frame as the view moves, nearest first, and drops those out of reach at their measured height", () => {
    const { built, boxes, scrollTo } = renderSections();
    for (let frame = 0; frame < 3; frame++) nextFrame();
    scrollTo(6000);
    nextFrame();
    expect(built()).toEqual(["section 8", "section 9"]);
    expect(built()).toHaveLength(sectionsPerFrame);
    for (let frame = 0; frame < 3; frame++) nextFrame();
    expect(built()).toEqual(["section 6", "section 7", "section 8", "section 9"]);
    // The sections built before keep the height they were measured at.
    expect(boxes().slice(0, 3)).toEqual(Array(3).fill(`${builtHeight}px`));
  });
});
