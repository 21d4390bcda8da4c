import { afterEach, describe, expect, it, vi } from "vitest";
import { answerFonts, fontShorthand, warmFonts } from "./fontWarmup";

describe("warmFonts", () => {
  afterEach(() => vi.useRealTimers());

  it("lays out a hidden letter in each font, one per idle period, leaves none in the page, and stops when cancelled", () => {
    vi.useFakeTimers();
    const laidOut: string[] = [];
    const append = vi.spyOn(document.body, "append").mockImplementation(function (this: HTMLElement, ...nodes) {
      for (const node of nodes) {
        const letter = node as HTMLElement;
        expect(letter.getAttribute("aria-hidden")).toBe("true");
        expect(letter.style.visibility).toBe("hidden");
        laidOut.push(letter.style.font);
      }
      HTMLElement.prototype.append.apply(this, nodes);
    });
    const fonts = answerFonts.slice(0, 3);
    const stop = warmFonts(fonts, { timeoutMs: 1000, fallbackMs: 100 });
    expect(laidOut).toEqual([]);
    vi.advanceTimersByTime(100);
    expect(laidOut).toHaveLength(1);
    vi.advanceTimersByTime(100);
    expect(laidOut).toEqual(fonts.slice(0, 2).map(fontShorthand));
    stop();
    vi.advanceTimersByTime(1000);
    expect(laidOut).toHaveLength(2);
    expect(document.body.children).toHaveLength(0);
    append.mockRestore();
  });
});
