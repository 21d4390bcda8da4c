import { anchorDrift, anchorText, applyScrollDelta, firstVisibleChild, isNearBottom, relocateAnchor, topVisibleAnchor } from "./transcriptGeometry";

function container({ scrollHeight = 1000, clientHeight = 400, scrollTop = 0 } = {}) {
  const element = document.createElement("div");
  Object.defineProperty(element, "scrollHeight", { value: scrollHeight });
  Object.defineProperty(element, "clientHeight", { value: clientHeight });
  element.scrollTop = scrollTop;
  return element;
}

const at = (top: number, bottom: number) => {
  const element = document.createElement("div");
  element.getBoundingClientRect = () => ({ top, bottom }) as DOMRect;
  return element;
};

describe("transcript geometry", () => {
  it.each([
    [552, true],
    [551, false],
  ])("isNearBottom at scrollTop %i (48 and 49 px left) is %s", (scrollTop, expected) => {
    expect(isNearBottom(container({ scrollTop }))).toBe(expected);
  });

  it("carries the fraction: 0.4 three times scrolls 0, 0, 1", () => {
    // jsdom keeps scrollTop as set; a real container clamps it, which does not matter here.
    const element = container();
    const fraction = { current: 0 };
    const seen: number[] = [];
    for (let step = 0; step < 3; step += 1) {
      const before = element.scrollTop;
      applyScrollDelta(element, 0.4, fraction);
      seen.push(element.scrollTop - before);
    }
    expect(seen).toEqual([0, 0, 1]);
    expect(fraction.current).toBeCloseTo(0.2);
  });

  it("gives no drift for an anchor whose element left the document", () => {
    const element = container();
    const child = at(130, 150);
    expect(anchorDrift(element, { element: child, offset: 10 })).toBe(0);
    document.body.append(child);
    element.getBoundingClientRect = () => ({ top: 100 }) as DOMRect;
    expect(anchorDrift(element, { element: child, offset: 10 })).toBe(20);
    child.remove();
  });

  it.each([
    [0, 0],
    [99, 0],
    [100, 1],
    [250, 2],
    [400, null],
  ])("firstVisibleChild below %i is child %s", (y, expected) => {
    const content = document.createElement("div");
    const children = [at(0, 100), at(100, 200), at(200, 300), at(300, 400)];
    content.append(...children);
    const found = firstVisibleChild(content, y);
    expect(found === null ? null : children.indexOf(found as HTMLDivElement)).toBe(expected);
  });
});

describe("the block the reader has at the view's top", () => {
  /** Builds `html` into a content element of a container whose view shows 0 to 400 px; each element's box is
   * read from its `data-box` ("top height"), as laid out now. */
  function laidOut(html: string) {
    const container = document.createElement("div");
    const content = document.createElement("div");
    content.innerHTML = html;
    container.append(content);
    document.body.append(container);
    container.getBoundingClientRect = () => new DOMRect(0, 0, 800, 400);
    const layOut = () => {
      for (const element of content.querySelectorAll<HTMLElement>("[data-box]")) {
        element.getBoundingClientRect = () => {
          const [top, height] = element.dataset.box!.split(" ").map(Number);
          return new DOMRect(0, top!, 800, height!);
        };
      }
    };
    layOut();
    const byName = (name: string) => content.querySelector<HTMLElement>(`[data-name="${name}"]`)!;
    return { container, content, byName, layOut, remove: () => container.remove() };
  }

  // An answer far taller than the view: its item, its article and the section holding the view's top begin above it.
  const longAnswer = `
    <div data-name="item" data-box="-5000 9000"><article data-name="article" data-box="-4990 8990">
      <div data-name="section" data-box="-200 900">
        <p data-name="above" data-box="-200 100">A paragraph above the view.</p>
        <p data-name="straddling" data-box="-100 150">A paragraph reaching above the view.</p>
        <p data-name="first" data-box="50 100">The first paragraph that begins in view.</p>
        <div data-name="code" data-box="150 120"><div data-name="chrome" data-box="150 20"><span>ts</span><button>Copy code</button></div><pre data-name="pre" data-box="170 100"><code>export const answer = 42;</code></pre></div>
        <p data-name="below" data-box="500 100">A paragraph below the view.</p>
      </div>
    </article></div>`;

  it("is the first block that begins in view, as deep as what reaches above the view goes, with those after it in view", () => {
    const { container, content, byName, remove } = laidOut(longAnswer);
    const anchor = topVisibleAnchor(content, container)!;
    expect(anchor.element).toBe(byName("first"));
    expect(anchor.offset).toBe(50);
    expect(anchor.scope).toBe(byName("item"));
    expect(anchor.blocks!.map((block) => [block.element, block.offset])).toEqual([
      [byName("first"), 50],
      [byName("chrome"), 150],
      [byName("pre"), 170],
    ]);
    // What holds the place once none of them is there: what they lie in, deepest first.
    expect(anchor.around!.map((block) => block.element)).toEqual([byName("straddling"), byName("section"), byName("article"), byName("item")]);
    remove();
  });

  it("tells a code block by its code, not by its language and copy control", () => {
    const { byName, remove } = laidOut(longAnswer);
    expect(anchorText(byName("code"))).toEqual({ text: "tsCopy codeexport const answer = 42;", words: "exportconstanswer=42;" });
    remove();
  });

  it("is the first block of the section after a section not built yet that reaches above the view", () => {
    const { container, content, byName, remove } = laidOut(`
      <div data-name="item" data-box="-5000 9000">
        <div data-name="pending" data-box="-3000 3100"></div>
        <div data-box="100 500"><p data-name="built" data-box="100 100">The first paragraph of the next section.</p></div>
      </div>`);
    expect(topVisibleAnchor(content, container)!.element).toBe(byName("built"));
    remove();
  });

  it.each([
    ["its element while it is there", [], "first", 50],
    ["the first of the blocks after it that is still there", ["first"], "chrome", 150],
    ["the element that shows a block's text again, nearest to where the block was", ["first", "code"], "again", 50],
    ["the block reaching above the view before it, or else the deepest it lay in", ["first", "code", "again", "far"], "straddling", -100],
    ["none once nothing of it is there", ["item"], null, null],
  ])("is found again as %s", (_, removed, found, offset) => {
    const { container, content, byName, layOut, remove } = laidOut(longAnswer);
    const anchor = topVisibleAnchor(content, container)!;
    // The finished answer built the first paragraph again, as it was and once more further on.
    byName("below").insertAdjacentHTML("afterend", `<p data-name="again" data-box="700 100">The first paragraph that begins in view.</p><p data-name="far" data-box="3000 100">The first paragraph that begins in view.</p>`);
    layOut();
    for (const name of removed) byName(name).remove();
    const relocated = relocateAnchor(container, anchor);
    expect(relocated && [relocated.element.getAttribute("data-name"), relocated.offset]).toEqual(found === null ? null : [found, offset]);
    remove();
  });
});
