// Long content in sections, of which only those in and near the view of its scrolling box are built and laid
// out: an answer or a document of a megabyte costs what the part in view costs. A section out of reach is a
// box of its measured height (or, never measured, a guess), so the scroll bar and what follows stay in place.
// Sections come into reach a few a frame, nearest first, so that no frame builds more than a few. Content
// that grows (an answer streaming in) adds sections at its end and changes its last one: only those are
// looked at anew. Where the view is to show the content's end (a transcript following its latest answer), that
// end is built with the content. A section that holds an end of the page's selection stays built, and copying
// a selection that spans sections not built gives their text too (sectionCopy.ts).
import { createContext, useContext, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { isAtEnd, scrollingAncestor } from "./scrollingBox";
import { registerSectionBox } from "./sectionCopy";

export interface TableSections<Section> {
  /** The table's head, above every section. */
  head: ReactNode;
  /** How many columns the table has: a section not built spans them all. */
  columns: number;
  /** Whether the section's first row is an odd row of the table, for the rows' alternating shades. */
  startsOdd(section: Section): boolean;
}

export interface WindowedSectionsProps<Section extends object> {
  sections: readonly Section[];
  renderSection(section: Section, index: number): ReactNode;
  /** A guess of the section's height laid out `width` px wide, before it is ever measured. */
  estimate(section: Section, width: number): number;
  /** The text the section shows, for copying a selection that spans it while it is not built. */
  sectionText(section: Section): string;
  /** What stands between the texts of two sections so copied ("\n\n" between blocks by default). */
  copySeparator?: string;
  className?: string;
  /** The last section is built whenever it is shown: the end of content still growing, which the reader
   * follows as it grows. */
  buildsLast?: boolean;
  /** The sections as the row groups of one table (each a `tbody`), below its head. */
  table?: TableSections<Section>;
}

/** Whether the box that scrolls the content follows its end: a transcript, whose view is taken to the end of
 * its latest answer as the answer is laid out. Its end is then built with it. */
export const FollowsEndContext = createContext(false);

/** Where the box that scrolls the content keeps the reader's place itself (a transcript, whose view stays on
 * the block read at its top): it says what that block showed once the block was taken out of the page. */
export interface ReaderPlace {
  /** A piece of the text of the block the reader had at the view's top, without its white space, when that
   * block left the page and `box` is where it may be built again; else none. */
  lostText(box: Element): string | null;
}

export const ReaderPlaceContext = createContext<ReaderPlace | null>(null);

const withoutSpace = (text: string) => text.replace(/\s+/g, "");

/**
 * The sections around the one whose text holds `text` (without white space), looked for outward from `from`
 * (the section at the view's top): content built anew in place of the one the reader was reading, so that the
 * view finds the reader's block in the very frame it changes.
 */
function sectionsHolding<Section>(sections: readonly Section[], sectionText: (section: Section) => string, text: string, from: number): number[] {
  for (let distance = 0; distance < sections.length; distance += 1) {
    for (const index of distance === 0 ? [from] : [from - distance, from + distance]) {
      const section = sections[index];
      if (section && withoutSpace(sectionText(section)).includes(text)) return [index - 1, index, index + 1].filter((near) => near >= 0 && near < sections.length);
    }
  }
  return [];
}

/** Measured heights by section and the width they were measured at, kept across mounts; guesses too. */
const measuredHeights = new WeakMap<object, { width: number; height: number }>();
const guessedHeights = new WeakMap<object, { width: number; height: number }>();
/** How many sections are built in one frame at most, beside those the view is to show at once. */
export const sectionsPerFrame = 2;
/** How much of the content's end (in views) is built with it where the view shows that end. */
const endViews = 2;
/** How far beyond the view sections are built (in views), and how far before they are dropped again. */
const reach = "100%";
const keptViews = 3;
/** The width assumed before the box is laid out. */
const unmeasuredWidth = 760;

const viewOf = (scroller: HTMLElement | null) => (scroller ? scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight });

/** The box's sections in order: its children, but a table's head. */
const sectionElements = (box: HTMLElement) => [...box.children].filter((child) => child.tagName !== "THEAD") as HTMLElement[];

/** Whether `element` holds the anchor or the focus of the page's selection. */
function holdsSelection(element: Element): boolean {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0) return false;
  return [selection.anchorNode, selection.focusNode].some((node) => node !== null && element.contains(node));
}

export function WindowedSections<Section extends object>({
  sections,
  renderSection,
  estimate,
  sectionText,
  copySeparator = "\n\n",
  className,
  buildsLast = false,
  table,
}: WindowedSectionsProps<Section>) {
  const box = useRef<HTMLElement>(null);
  const windowed = typeof IntersectionObserver !== "undefined";
  const [shown, setShown] = useState<ReadonlySet<number>>(() => new Set());
  const latestShown = useRef(shown);
  latestShown.current = shown;
  const latestSections = useRef(sections);
  latestSections.current = sections;
  const latestText = useRef(sectionText);
  latestText.current = sectionText;
  const [width, setWidth] = useState(unmeasuredWidth);
  /** The height each section had as a box just before it was built, for keeping the view in place. */
  const boxHeights = useRef(new Map<number, number>());
  const scroller = useRef<HTMLElement | null>(null);
  /** Whether the person moved the view (wheel, keys, scroll bar, touch), and whether it was at its end when
   * it last moved: only a view someone moved elsewhere is kept in place here. */
  const moved = useRef({ byPerson: false, atEnd: true });
  /** What the observer says is in reach, and what watches: set up once, told of sections as they come. */
  const watching = useRef<{ watch(child: Element): void; observed: WeakSet<Element>; wanted: Set<number>; schedule(): void } | null>(null);
  const followsEndNow = useRef(false);
  followsEndNow.current = useContext(FollowsEndContext);
  const buildsLastNow = useRef(buildsLast);
  buildsLastNow.current = buildsLast;
  const readerPlace = useRef<ReaderPlace | null>(null);
  readerPlace.current = useContext(ReaderPlaceContext);
  const built = (index: number) => !windowed || shown.has(index) || (buildsLast && index === sections.length - 1);

  // Which sections are wanted (in reach) comes from an observer; each frame builds the nearest few of those
  // missing and drops those out of reach, but never one that holds an end of the selection.
  useLayoutEffect(() => {
    const element = box.current;
    if (!element || !windowed) return;
    scroller.current = scrollingAncestor(element);
    setWidth(element.clientWidth || unmeasuredWidth);
    const children = () => sectionElements(element);
    const container = scroller.current;
    const noteEnd = () => {
      if (container) moved.current.atEnd = isAtEnd(container);
    };
    const notePerson = () => (moved.current.byPerson = true);
    const personal = ["wheel", "pointerdown", "keydown", "touchstart"] as const;
    container?.addEventListener("scroll", noteEnd, { passive: true });
    for (const kind of personal) container?.addEventListener(kind, notePerson, { passive: true });
    // What the built sections measure, and the view kept where it was when a section above it was built (its
    // guessed height gave way to its real one): read once the page is laid out, as it is for the frame, never
    // by laying it out again after each change. Only while the view's top edge is inside this content, and
    // where the box that scrolls it does not keep the reader's place itself: otherwise what holds the view in
    // place is the view's own anchor.
    const measured =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver((entries) => {
            const laidOutWidth = element.clientWidth;
            const view = viewOf(scroller.current);
            const own = element.getBoundingClientRect();
            const straddles = own.top < view.top && own.bottom > view.top;
            const last = latestSections.current.length - 1;
            let drift = 0;
            let grown = 0;
            for (const { target } of entries) {
              const child = target as HTMLElement;
              const index = Number(child.dataset.section);
              if (!latestShown.current.has(index) && !(buildsLastNow.current && index === last)) continue;
              const height = child.offsetHeight;
              const before = boxHeights.current.get(index);
              if (before !== undefined) {
                boxHeights.current.delete(index);
                grown += height - before;
                if (straddles && child.getBoundingClientRect().top < view.top) drift += height - before;
              }
              const section = latestSections.current[index];
              if (laidOutWidth > 0 && section) measuredHeights.set(section, { width: laidOutWidth, height });
            }
            // A view that was at its end before these sections were built stays there: it is put back before
            // the frame is drawn. A view someone moved elsewhere keeps what it shows in place. Any other view
            // is left to its own keeping (a transcript that follows its end, say).
            if (!container || grown === 0) return;
            if (isAtEnd(container, grown)) container.scrollTop = container.scrollHeight;
            else if (drift !== 0 && moved.current.byPerson && !moved.current.atEnd && !readerPlace.current) container.scrollTop += drift;
          });
    const wanted = new Set<number>();
    let frame = 0;
    const reconcile = (atOnce: readonly number[] = []) => {
      frame = 0;
      const view = viewOf(scroller.current);
      const height = view.bottom - view.top;
      const count = latestSections.current.length;
      const sectionsNow = children();
      // A built section is dropped only once it is well beyond reach, so that building one that turns out
      // smaller or larger than its guess never makes another leave and come back, frame after frame.
      const kept = (index: number) => {
        const child = sectionsNow[index];
        if (!child) return false;
        const rect = child.getBoundingClientRect();
        return (rect.bottom >= view.top - keptViews * height && rect.top <= view.bottom + keptViews * height) || holdsSelection(child);
      };
      const next = new Set([...latestShown.current].filter((index) => index < count && (wanted.has(index) || kept(index))));
      // What is dropped keeps the height it has now, which may have changed since it was built.
      for (const index of latestShown.current) {
        const section = latestSections.current[index];
        if (!next.has(index) && section && sectionsNow[index]) measuredHeights.set(section, { width: element.clientWidth, height: sectionsNow[index].offsetHeight });
      }
      const middle = (view.top + view.bottom) / 2;
      const distance = (index: number) => {
        const rect = sectionsNow[index]?.getBoundingClientRect();
        return rect ? Math.min(Math.abs(rect.top - middle), Math.abs(rect.bottom - middle)) : Infinity;
      };
      const missing = [...wanted].filter((index) => index < count && !next.has(index)).sort((a, b) => distance(a) - distance(b));
      for (const index of [...atOnce, ...missing.slice(0, sectionsPerFrame)]) {
        if (next.has(index) || index >= count) continue;
        boxHeights.current.set(index, sectionsNow[index]?.offsetHeight ?? 0);
        next.add(index);
      }
      const changed = next.size !== latestShown.current.size || [...next].some((index) => !latestShown.current.has(index));
      if (changed) setShown(next);
      if (missing.length > sectionsPerFrame) schedule();
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(() => reconcile());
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
    const observed = new WeakSet<Element>();
    const watch = (child: Element) => {
      observer.observe(child);
      measured?.observe(child);
      observed.add(child);
    };
    for (const child of children()) watch(child);
    watching.current = { watch, observed, wanted, schedule };
    // Measured heights hold at the width they were measured at only.
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => setWidth(element.clientWidth || unmeasuredWidth));
    resized?.observe(element);
    // What is in view already is built before the first paint, so the content never flashes empty; so is its
    // end where the view is to show it.
    const view = viewOf(scroller.current);
    const height = view.bottom - view.top;
    children().forEach((child, index) => {
      const rect = child.getBoundingClientRect();
      if (rect.bottom >= view.top - height && rect.top <= view.bottom + height) wanted.add(index);
    });
    /**
     * The sections at the content's end, as far as two views before it, where the view is to show that end:
     * in a box that follows its end, content that ends what it scrolls, its view not moved away from the end
     * (a transcript takes its view to the end of its latest answer once the answer is laid out). Built with
     * the content, the view finds words there in the very frame it arrives, not a frame or more later.
     */
    const endInView = (): number[] => {
      if (!followsEndNow.current || !container || !moved.current.atEnd) return [];
      const own = element.getBoundingClientRect();
      if (container.scrollHeight - container.scrollTop - (own.bottom - view.top) > height) return [];
      return children().flatMap((child, index) => (child.getBoundingClientRect().bottom >= own.bottom - endViews * height ? [index] : []));
    };
    /** Content built anew where the reader was reading: the sections that hold the block read at the view's top. */
    const readersPlace = (): number[] => {
      const text = readerPlace.current?.lostText(element);
      if (!text) return [];
      const sectionsNow = children();
      const atTop = sectionsNow.findIndex((child) => child.getBoundingClientRect().bottom > view.top);
      return sectionsHolding(latestSections.current, latestText.current, text, atTop < 0 ? sectionsNow.length - 1 : atTop);
    };
    reconcile([...endInView(), ...readersPlace()]);
    const unregister = registerSectionBox(element, {
      text: (index) => {
        const section = latestSections.current[index];
        return section ? latestText.current(section) : "";
      },
      separator: copySeparator,
    });
    return () => {
      container?.removeEventListener("scroll", noteEnd);
      for (const kind of personal) container?.removeEventListener(kind, notePerson);
      observer.disconnect();
      resized?.disconnect();
      measured?.disconnect();
      unregister();
      watching.current = null;
      if (frame) cancelAnimationFrame(frame);
    };
  }, [windowed, copySeparator]);

  // Sections added (content that grows) are watched from now on; those gone (content replaced) are forgotten.
  useLayoutEffect(() => {
    const element = box.current;
    const watch = watching.current;
    if (!element || !watch) return;
    for (const child of sectionElements(element)) if (!watch.observed.has(child)) watch.watch(child);
    for (const index of watch.wanted) if (index >= sections.length) watch.wanted.delete(index);
    if ([...latestShown.current].some((index) => index >= sections.length)) setShown(new Set([...latestShown.current].filter((index) => index < sections.length)));
  }, [sections.length]);

  // The last section built because it is last stays built when another comes after it, until it is out of
  // reach like any other. Noted while rendering, so that a delta that adds a section commits once.
  const lastBuilt = buildsLast && windowed && sections.length > 0 && !shown.has(sections.length - 1) ? sections.length - 1 : -1;
  if (lastBuilt >= 0) setShown(new Set(shown).add(lastBuilt));

  const heightOf = (section: Section) => {
    const known = measuredHeights.get(section) ?? guessedHeights.get(section);
    if (known && known.width === width) return known.height;
    const height = Math.round(estimate(section, width));
    guessedHeights.set(section, { width, height });
    return height;
  };
  if (table) {
    return (
      // Sideways it scrolls as one table, which the keyboard reaches as any table of markdown.
      <table className={className} ref={box as RefObject<HTMLTableElement>} tabIndex={0}>
        {table.head}
        {sections.map((section, index) => (
          <tbody
            key={index}
            className={built(index) ? "markdown-rows" : "markdown-rows markdown-section-pending"}
            data-section={index}
            data-starts-odd={(built(index) && table.startsOdd(section)) || undefined}
          >
            {built(index) ? (
              renderSection(section, index)
            ) : (
              <tr>
                <td colSpan={table.columns} style={{ height: heightOf(section) }} />
              </tr>
            )}
          </tbody>
        ))}
      </table>
    );
  }
  return (
    <div className={className} ref={box as RefObject<HTMLDivElement>}>
      {sections.map((section, index) =>
        built(index) ? (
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
