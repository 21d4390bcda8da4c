import { anchorDrift, applyScrollDelta, firstVisibleChild, isNearBottom } from "./transcriptGeometry";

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
