// Measurements of the transcript that keep what the user reads in place while content grows.

export interface ScrollAnchor {
  element: Element;
  /** The element's top relative to the container's top when captured. */
  offset: number;
}

export function isNearBottom(container: HTMLElement, threshold = 48): boolean {
  return container.scrollHeight - container.scrollTop - container.clientHeight <= threshold;
}

export function captureScrollAnchor(container: HTMLElement, element: Element | null): ScrollAnchor | null {
  if (!element || !element.isConnected) return null;
  return { element, offset: element.getBoundingClientRect().top - container.getBoundingClientRect().top };
}

/**
 * The first child of `content` whose bottom edge is below `y`; the children are in document order, so
 * their bottoms only grow.
 */
export function firstVisibleChild(content: HTMLElement, y: number): Element | null {
  const children = content.children;
  let low = 0;
  let high = children.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (children[middle]!.getBoundingClientRect().bottom > y) high = middle;
    else low = middle + 1;
  }
  return children[low] ?? null;
}

export function topVisibleAnchor(content: HTMLElement, container: HTMLElement): ScrollAnchor | null {
  return captureScrollAnchor(container, firstVisibleChild(content, container.getBoundingClientRect().top));
}

/** How far the anchor moved since it was captured; 0 without one or once it left the document. */
export function anchorDrift(container: HTMLElement, anchor: ScrollAnchor | null): number {
  if (!anchor || !anchor.element.isConnected) return 0;
  return anchor.element.getBoundingClientRect().top - container.getBoundingClientRect().top - anchor.offset;
}

/** Scrolls by whole pixels and carries the rest, so that small drifts add up instead of being lost. */
export function applyScrollDelta(container: HTMLElement, delta: number, fraction: { current: number }): void {
  const total = fraction.current + delta;
  const whole = Math.trunc(total);
  fraction.current = total - whole;
  if (whole !== 0) container.scrollTop += whole;
}
