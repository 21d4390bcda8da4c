import { act, render } from "@testing-library/react";
import { Profiler } from "react";
import { FollowsEndContext, ReaderPlaceContext, sectionsPerFrame, WindowedSections, type ReaderPlace } from "./WindowedSections";

// A page laid out by hand: the scroll box shows 800 px from `scrolled` on; each section is 1,000 px tall once
// built and stands where the sections before it end.
const viewHeight = 800;
const builtHeight = 1000;
let scrolled = 0;
let observed: { callback: IntersectionObserverCallback; targets: Element[] }[] = [];
/** How many times a section was given to an observer to watch. */
let observations = 0;

class StandInObserver {
  targets: Element[] = [];
  constructor(readonly callback: IntersectionObserverCallback) {
    observed.push(this);
  }
  observe(target: Element) {
    observations += 1;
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
  observations = 0;
  vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
  vi.stubGlobal("IntersectionObserver", StandInObserver);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(700);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.classList.contains("markdown-section") ? heightOf(this) : 0;
  });
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    if (this.classList.contains("scroller")) return new DOMRect(0, 0, 700, viewHeight);
    const top = this.classList.contains("markdown-section") ? sectionTop(this) - scrolled : -scrolled;
    // The sections' box is as tall as they are.
    const sections = [...this.children].filter((child) => child.classList.contains("markdown-section")) as HTMLElement[];
    const height = this.classList.contains("markdown-section") ? heightOf(this) : sections.length > 0 ? sections.reduce((total, child) => total + heightOf(child), 0) : 10 * builtHeight;
    return new DOMRect(0, top, 700, height);
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const nextFrame = () => act(() => vi.advanceTimersToNextFrame());

interface Section {
  index: number;
}
const sectionsUpTo = (count: number, kept: Section[] = []) => [...kept, ...Array.from({ length: count - kept.length }, (_, index) => ({ index: kept.length + index }))];

function renderSections({ count = 10, buildsLast = false, followsEnd = false, readerPlace = null as ReaderPlace | null } = {}) {
  // Fresh sections each time: measured heights are kept by section, for as long as the section lives.
  let sections = sectionsUpTo(count);
  const content = () => (
    <FollowsEndContext value={followsEnd}>
      <ReaderPlaceContext value={readerPlace}>
        <div className="scroller" style={{ overflowY: "auto" }}>
          <WindowedSections
            sections={sections}
            estimate={() => 600}
            sectionText={(section) => `section ${section.index}`}
            renderSection={(section) => <p>{`section ${section.index}`}</p>}
            buildsLast={buildsLast}
          />
        </div>
      </ReaderPlaceContext>
    </FollowsEndContext>
  );
  const view = render(content());
  /** The content grown to `total` sections, those it had kept as they were. */
  const grow = (total: number) => {
    sections = sectionsUpTo(total, sections);
    view.rerender(content());
  };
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
  return { built, boxes, scrollTo, grow };
}

/** The text of the `index`-th section as built. */
const builtText = (index: number) => [...document.querySelectorAll("p")].find((element) => element.textContent === `section ${index}`)!.firstChild!;

describe("windowed sections", () => {
  it("builds only the sections in and near the view, and the rest are boxes of their guessed height", () => {
    const { built, boxes } = renderSections();
    expect(built()).toEqual(["section 0", "section 1"]);
    for (let frame = 0; frame < 5; frame++) nextFrame();
    expect(built()).toEqual(["section 0", "section 1", "section 2"]);
    expect(boxes()).toEqual(Array(7).fill("600px"));
  });

  it.each([
    ["builds its end with it, before any frame, where its box follows its end and the content ends what it scrolls", true, 0, ["section 0", "section 1", "section 7", "section 8", "section 9"]],
    ["builds only what is in view where its box does not follow its end", false, 0, ["section 0", "section 1"]],
    ["builds only what is in view where more than a view's worth follows it in its box", true, 2 * viewHeight, ["section 0", "section 1"]],
  ])("%s", (_, followsEnd, below, shown) => {
    // The box scrolls the sections, as tall as their boxes now are, and what stands below them.
    vi.spyOn(Element.prototype, "scrollTop", "get").mockImplementation(() => scrolled);
    vi.spyOn(Element.prototype, "scrollHeight", "get").mockImplementation(function (this: Element) {
      return this.classList.contains("scroller") ? [...this.querySelectorAll<HTMLElement>(".markdown-section")].reduce((total, element) => total + heightOf(element), below) : 0;
    });
    const { built } = renderSections({ followsEnd });
    expect(built()).toEqual(shown);
  });

  it.each([
    ["builds the sections around the one holding the text the reader had at the view's top, before any frame", "section6", ["section 0", "section 1", "section 5", "section 6", "section 7"]],
    ["builds those in view alone where that text is in none", "section12", ["section 0", "section 1"]],
    ["builds those in view alone where the reader's block is still there", null, ["section 0", "section 1"]],
  ])("mounted in place of content the reader was reading: %s", (_, lost, shown) => {
    const lostText = vi.fn((_box: Element) => lost);
    const { built } = renderSections({ readerPlace: { lostText } });
    expect(built()).toEqual(shown);
    // Asked once, as the content mounts, for the box of its sections.
    expect(lostText.mock.calls).toEqual([[document.querySelector(".scroller > div")]]);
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

  it("watches only the sections that content adds as it grows, and builds its last one at once", () => {
    const { built, grow } = renderSections({ count: 8, buildsLast: true });
    expect(built()).toEqual(["section 0", "section 1", "section 7"]);
    grow(12);
    expect(observations).toBe(12);
    expect(observed).toHaveLength(1);
    expect(observed[0]!.targets.map((target) => (target as HTMLElement).dataset.section)).toEqual(Array.from({ length: 12 }, (_, index) => String(index)));
    // The section that was last stays built until the view leaves it behind, like any other.
    expect(built()).toEqual(["section 0", "section 1", "section 7", "section 11"]);
  });

  it("takes a delta that adds a section in one commit, without laying the page out to measure it", () => {
    let sections = sectionsUpTo(8);
    let commits = 0;
    const content = () => (
      <Profiler id="sections" onRender={() => (commits += 1)}>
        <div className="scroller" style={{ overflowY: "auto" }}>
          <WindowedSections sections={sections} estimate={() => 600} sectionText={(section) => `section ${section.index}`} renderSection={(section) => <p>{`section ${section.index}`}</p>} buildsLast />
        </div>
      </Profiler>
    );
    const view = render(content());
    for (let frame = 0; frame < 3; frame++) nextFrame();
    const reads = [vi.mocked(Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!.get!), vi.mocked(HTMLElement.prototype.getBoundingClientRect)];
    for (let total = 9; total <= 20; total++) {
      for (const read of reads) read.mockClear();
      commits = 0;
      sections = sectionsUpTo(total, sections);
      view.rerender(content());
      expect(commits).toBe(1);
      expect(reads.map((read) => read.mock.calls.length)).toEqual([0, 0]);
    }
    // Each section that was last stays built, as before.
    expect([...view.container.querySelectorAll("p")].map((element) => element.textContent).slice(-13)).toEqual(Array.from({ length: 13 }, (_, index) => `section ${index + 7}`));
  });

  it("keeps the sections that hold the ends of the selection built while the view moves far away", () => {
    const { built, scrollTo } = renderSections();
    for (let frame = 0; frame < 3; frame++) nextFrame();
    document.getSelection()!.setBaseAndExtent(builtText(1), 2, builtText(1), 5);
    scrollTo(6000);
    for (let frame = 0; frame < 3; frame++) nextFrame();
    expect(built()).toEqual(["section 1", "section 6", "section 7", "section 8", "section 9"]);
    document.getSelection()!.removeAllRanges();
  });

  it("copies a selection over sections not built with the text of each", () => {
    const { built, scrollTo } = renderSections();
    for (let frame = 0; frame < 3; frame++) nextFrame();
    const selection = document.getSelection()!;
    selection.setBaseAndExtent(builtText(0), 0, builtText(0), 4);
    scrollTo(6000);
    for (let frame = 0; frame < 3; frame++) nextFrame();
    selection.setBaseAndExtent(builtText(0), 0, builtText(9), 9);
    expect(built()).toEqual(["section 0", "section 6", "section 7", "section 8", "section 9"]);
    const setData = vi.fn();
    const copy = Object.assign(new Event("copy", { bubbles: true, cancelable: true }), { clipboardData: { setData } });
    document.dispatchEvent(copy);
    expect(copy.defaultPrevented).toBe(true);
    expect(setData).toHaveBeenCalledWith("text/plain", expect.any(String));
    expect(setData.mock.calls[0]![1].match(/section \d/g)).toEqual(Array.from({ length: 10 }, (_, index) => `section ${index}`));
    // The selection is as it was.
    expect([selection.anchorNode, selection.anchorOffset, selection.focusNode, selection.focusOffset]).toEqual([builtText(0), 0, builtText(9), 9]);
    selection.removeAllRanges();
  });

  it("leaves copying to the page where every section the selection spans is built", () => {
    renderSections();
    document.getSelection()!.setBaseAndExtent(builtText(0), 0, builtText(1), 9);
    const copy = Object.assign(new Event("copy", { bubbles: true, cancelable: true }), { clipboardData: { setData: vi.fn() } });
    document.dispatchEvent(copy);
    expect(copy.defaultPrevented).toBe(false);
    document.getSelection()!.removeAllRanges();
  });

  it("shows the sections of a table as its body groups below one head, one not built as a row across its columns", () => {
    const sections = sectionsUpTo(6);
    const { container } = render(
      <div className="scroller" style={{ overflowY: "auto" }}>
        <WindowedSections
          sections={sections}
          table={{ head: <thead><tr><th>a</th><th>b</th><th>c</th></tr></thead>, columns: 3, startsOdd: (section) => section.index % 2 === 1 }}
          estimate={() => 600}
          sectionText={(section) => `row ${section.index}`}
          renderSection={(section) => <tr><td>row {section.index}</td></tr>}
        />
      </div>,
    );
    expect(container.querySelectorAll("table")).toHaveLength(1);
    expect([...container.querySelector("table")!.children].map((child) => child.tagName)).toEqual(["THEAD", ...Array(6).fill("TBODY")]);
    expect([...container.querySelectorAll("td")].map((cell) => cell.textContent)).toEqual(["row 0", "row 1", "", "", "", ""]);
    const pending = container.querySelector("tbody.markdown-section-pending td") as HTMLTableCellElement;
    expect([pending.colSpan, pending.style.height]).toEqual([3, "600px"]);
    expect([...container.querySelectorAll("tbody")].map((body) => body.hasAttribute("data-starts-odd"))).toEqual([false, true, false, false, false, false]);
  });
});
