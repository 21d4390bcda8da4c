import { fastScrollSettleMs, watchFastScroll } from "./fastScroll";

beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] }));
afterEach(() => vi.useRealTimers());

/** An 800 px high scroll area that reports each change of its position as the engine does. */
function scrollArea() {
  const element = document.createElement("div");
  Object.defineProperty(element, "clientHeight", { value: 800 });
  let top = 20_000;
  Object.defineProperty(element, "scrollTop", { get: () => top });
  const moveBy = (delta: number) => {
    top += delta;
    element.dispatchEvent(new Event("scroll"));
  };
  return { element, moveBy };
}

describe("fast scrolling", () => {
  it.each([
    // [motion, px a step, ms between steps, steps, the step at which it counts as fast (or null)]
    ["a wheel's notches, read", -100, 120, 20, null],
    ["the arrow keys held down", -40, 30, 30, null],
    ["a wheel turned briskly", -100, 16, 20, 4],
    ["a drag of the scroll bar", -600, 16, 10, 1],
    ["a jump of a page at once", 500, 0, 1, 1],
  ])("%s", (_, step, interval, steps, fastAt) => {
    const { element, moveBy } = scrollArea();
    const reports: boolean[] = [];
    let current = 0;
    let fastFrom: number | null = null;
    watchFastScroll(element, (fast) => {
      reports.push(fast);
      if (fast) fastFrom ??= current;
    });
    for (current = 1; current <= steps; current++) {
      moveBy(step);
      vi.advanceTimersByTime(interval);
    }
    expect(fastFrom).toBe(fastAt);
    // Once it holds still it settles, and says so once.
    vi.advanceTimersByTime(fastScrollSettleMs);
    expect(reports).toEqual(fastAt === null ? [] : [true, false]);
  });

  it("stays fast while it keeps racing, and settles only after it slows down", () => {
    const { element, moveBy } = scrollArea();
    const reports: boolean[] = [];
    watchFastScroll(element, (fast) => reports.push(fast));
    for (let frame = 0; frame < 60; frame++) {
      moveBy(-600);
      vi.advanceTimersByTime(16);
    }
    expect(reports).toEqual([true]);
    // Slowed to reading speed: still fast until the last fast motion is a settling time ago.
    for (let notch = 0; notch < 3; notch++) {
      moveBy(-20);
      vi.advanceTimersByTime(100);
    }
    expect(reports).toEqual([true, false]);
  });

  it("stops watching when asked, saying it is no longer fast", () => {
    const { element, moveBy } = scrollArea();
    const reports: boolean[] = [];
    const stop = watchFastScroll(element, (fast) => reports.push(fast));
    moveBy(-900);
    stop();
    moveBy(-900);
    vi.advanceTimersByTime(fastScrollSettleMs);
    expect(reports).toEqual([true, false]);
  });
});
