// Long content in sections, of which only those in and near the view of its scrolling box are built and laid
// out: an answer or a document of a megabyte costs what the part in view costs. A section out of reach is a
// box of its measured height (or, never measured, a guess), so the scroll bar and what follows stay in place.
// Sections come into reach a few a frame, nearest first, so that no frame builds more than a few.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { isAtEnd, scrollingAncestor } from "./scrollingBox";

export interface WindowedSectionsProps<Section extends object> {
  sections: readonly Section[];
  renderSection(section: Section, index: number): ReactNode;
  /** A guess of the section's height laid out `width` px wide, before it is ever measured. */
  estimate(section: Section, width: number): number;
  className?: string;
}

/** Measured heights by section and the width they were measured at, kept across mounts. */
const measuredHeights = new WeakMap<object, { width: number; height: number }>();
/** How many sections are built in one frame at most. */
export const sectionsPerFrame = 2;
/** How far beyond the view sections are built (in views), and how far before they are dropped again. */
const reach = "100%";
const keptViews = 3;
/** The width assumed before the box is laid out. */
const unmeasuredWidth = 760;

const viewOf = (scroller: HTMLElement | null) => (scroller ? scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight });

export function WindowedSections<Section extends object>({ sections, renderSection, estimate, className }: WindowedSectionsProps<Section>) {
  const box = useRef<HTMLDivElement>(null);
  const windowed = typeof IntersectionObserver !== "undefined";
  const [shown, setShown] = useState<ReadonlySet<number>>(() => new Set(windowed ? [] : sections.map((_, index) => index)));
  const latestShown = useRef(shown);
  latestShown.current = shown;
  const [width, setWidth] = useState(unmeasuredWidth);
  /** The height each section had as a box just before it was built, for keeping the view in place. */
  const boxHeights = useRef(new Map<number, number>());
  const scroller = useRef<HTMLElement | null>(null);
  /** Whether the person moved the view (wheel, keys, scroll bar, touch), and whether it was at its end when
   * it last moved: only a view someone moved elsewhere is kept in place here. */
  const moved = useRef({ byPerson: false, atEnd: true });

  // Which sections are wanted (in reach) comes from an observer; each frame builds the nearest few of those
  // missing and drops those out of reach.
  useLayoutEffect(() => {
    const element = box.current;
    if (!element || !windowed) return;
    scroller.current = scrollingAncestor(element);
    setWidth(element.clientWidth || unmeasuredWidth);
    const children = () => [...element.children] as HTMLElement[];
    const container = scroller.current;
    const noteEnd = () => {
      if (container) moved.current.atEnd = isAtEnd(container);
    };
    const notePerson = () => (moved.current.byPerson = true);
    const personal = ["wheel", "pointerdown", "keydown", "touchstart"] as const;
    container?.addEventListener("scroll", noteEnd, { passive: true });
    for (const kind of personal) container?.addEventListener(kind, notePerson, { passive: true });
    const wanted = new Set<number>();
    let frame = 0;
    const reconcile = () => {
      frame = 0;
      const view = viewOf(scroller.current);
      const height = view.bottom - view.top;
      // A built section is dropped only once it is well beyond reach, so that building one that turns out
      // smaller or larger than its guess never makes another leave and come back, frame after frame.
      const farAway = (index: number) => {
        const rect = children()[index]?.getBoundingClientRect();
        return !rect || rect.bottom < view.top - keptViews * height || rect.top > view.bottom + keptViews * height;
      };
      const next = new Set([...latestShown.current].filter((index) => wanted.has(index) || !farAway(index)));
      const middle = (view.top + view.bottom) / 2;
      const distance = (index: number) => {
        const rect = children()[index]?.getBoundingClientRect();
        return rect ? Math.min(Math.abs(rect.top - middle), Math.abs(rect.bottom - middle)) : Infinity;
      };
      const missing = [...wanted].filter((index) => !next.has(index)).sort((a, b) => distance(a) - distance(b));
      for (const index of missing.slice(0, sectionsPerFrame)) {
        boxHeights.current.set(index, children()[index]?.offsetHeight ?? 0);
        next.add(index);
      }
      const changed = next.size !== latestShown.current.size || [...next].some((index) => !latestShown.current.has(index));
      if (changed) setShown(next);
      if (missing.length > sectionsPerFrame) schedule();
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(reconcile);
    };
    const observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          const index = Number((entry.target as HTMLElement).dataset.section);
          if (entry.isIntersecting) wanted.add(index);
          else wanted.delete(index);
        }
        schedule();
      },
      { root: scroller.current, rootMargin: `${reach} 0px` },
    );
    for (const child of children()) observer.observe(child);
    // Measured heights hold at the width they were measured at only.
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => setWidth(element.clientWidth || unmeasuredWidth));
    resized?.observe(element);
    // What is in view already is built before the first paint, so the content never flashes empty.
    const view = viewOf(scroller.current);
    const height = view.bottom - view.top;
    children().forEach((child, index) => {
      const rect = child.getBoundingClientRect();
      if (rect.bottom >= view.top - height && rect.top <= view.bottom + height) wanted.add(index);
    });
    reconcile();
    return () => {
      container?.removeEventListener("scroll", noteEnd);
      for (const kind of personal) container?.removeEventListener(kind, notePerson);
      observer.disconnect();
      resized?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [sections, windowed]);

  // After each change: remember what the built sections measure, and keep the view where it was when a
  // section above it was built (its guessed height gave way to its real one). Only while the view's top edge
  // is inside this content: otherwise what holds the view in place is the view's own anchor, outside.
  useLayoutEffect(() => {
    const element = box.current;
    if (!element || !windowed) return;
    const laidOutWidth = element.clientWidth;
    const children = [...element.children] as HTMLElement[];
    const view = viewOf(scroller.current);
    const own = element.getBoundingClientRect();
    const straddles = own.top < view.top && own.bottom > view.top;
    let drift = 0;
    let grown = 0;
    for (const index of shown) {
      const child = children[index];
      if (!child) continue;
      const height = child.offsetHeight;
      const before = boxHeights.current.get(index);
      if (before !== undefined) {
        boxHeights.current.delete(index);
        grown += height - before;
        if (straddles && child.getBoundingClientRect().top < view.top) drift += height - before;
      }
      if (laidOutWidth > 0) measuredHeights.set(sections[index]!, { width: laidOutWidth, height });
    }
    // A view that was at its end before these sections were built stays there: it is put back at once, before
    // anything reads it as moved away from its end. A view someone moved elsewhere keeps what it shows in
    // place. Any other view is left to its own keeping (a transcript that follows its end, say).
    const container = scroller.current;
    if (!container || grown === 0) return;
    if (isAtEnd(container, grown)) container.scrollTop = container.scrollHeight;
    else if (drift !== 0 && moved.current.byPerson && !moved.current.atEnd) container.scrollTop += drift;
  }, [shown, sections, windowed]);

  const heightOf = (section: Section) => {
    const known = measuredHeights.get(section);
    return known && known.width === width ? known.height : Math.round(estimate(section, width));
  };
  return (
    <div className={className} ref={box}>
      {sections.map((section, index) =>
        shown.has(index) ? (
          <div key={index} className="markdown-section" data-section={index}>
            {renderSection(section, index)}
          </div>
        ) : (
          <div key={index} className="markdown-section markdown-section-pending" data-section={index} style={{ height: heightOf(section) }} />
        ),
      )}
    </div>
  );
}
