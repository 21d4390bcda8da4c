// The box that scrolls a piece of content, and whether it shows its end: what long content needs to keep
// the view where the reader had it while it is built in parts.

/** How near its end a view counts as at its end, in px (as the transcript's following reckons it). */
export const atEndTolerance = 48;

/** The nearest ancestor of `element` that scrolls its content vertically, or none. */
export function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const { overflowY } = getComputedStyle(at);
    if (overflowY === "auto" || overflowY === "scroll") return at;
  }
  return null;
}

export const isAtEnd = (box: HTMLElement, grown = 0) => box.scrollHeight - grown - box.scrollTop - box.clientHeight <= atEndTolerance;
