// Whether a scroll area is being scrolled fast: dragged along its scroll bar or flung, rather than read.
// Parsing an answer costs several frames' worth of time at first; while the view races past answers,
// that work is wasted on answers that leave the view again and makes the very frames of the motion late.

/** The view counts as moving fast once it covers half its height within this time: more than a wheel's
 * notches or the arrow keys do, as much as a page key or a drag of the scroll bar. */
export const fastScrollWindowMs = 200;
/** It counts as slow again once it has not moved fast for this long. */
export const fastScrollSettleMs = 150;

interface Sample {
  time: number;
  top: number;
}

/**
 * Reports `true` when `element` starts moving fast and `false` once it has settled; answers the function
 * that stops watching.
 */
export function watchFastScroll(element: HTMLElement, report: (fast: boolean) => void): () => void {
  let samples: Sample[] = [];
  let fast = false;
  let settle: ReturnType<typeof setTimeout> | undefined;
  let lastTop = element.scrollTop;
  const onScroll = () => {
    const now = performance.now();
    samples = samples.filter((sample) => now - sample.time <= fastScrollWindowMs);
    // The first event of a motion already reports where it went: it starts from where the view last was.
    if (samples.length === 0) samples.push({ time: now, top: lastTop });
    lastTop = element.scrollTop;
    samples.push({ time: now, top: lastTop });
    const tops = samples.map((sample) => sample.top);
    if (Math.max(...tops) - Math.min(...tops) < Math.max(1, element.clientHeight / 2)) return;
    clearTimeout(settle);
    settle = setTimeout(() => {
      fast = false;
      samples = [];
      report(false);
    }, fastScrollSettleMs);
    if (!fast) {
      fast = true;
      report(true);
    }
  };
  element.addEventListener("scroll", onScroll, { passive: true });
  return () => {
    element.removeEventListener("scroll", onScroll);
    clearTimeout(settle);
    if (fast) report(false);
  };
}
