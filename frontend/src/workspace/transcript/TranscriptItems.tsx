// The transcript's items, windowed: only those in and near the view are mounted, so that a long
// conversation opens and scrolls as quickly as a short one. The items stay in the normal flow, each placed
// below its predecessor by a margin that stands for the unmounted items between them, so growing content
// pushes what follows at once and the follow mode (useTranscriptFollow) keeps the view in place as
// measured heights replace estimates.
import { defaultRangeExtractor, measureElement, observeElementRect, useVirtualizer, type Range } from "@tanstack/react-virtual";
import {
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type ReactNode,
  type Ref,
  type RefObject,
} from "react";
import { createMarkdownDeferral, MarkdownDeferralContext } from "./markdown/markdownDeferral";
import { watchFastScroll } from "./fastScroll";

export interface TranscriptEntry {
  key: string;
  node: ReactNode;
  /** The message the item shows, so that it can be brought into view by its id. */
  messageId?: string;
  /** Kept mounted out of view: it holds state that must live on (an edit draft, a live run's stream). */
  keep?: boolean;
  /** A guess of the item's height when laid out `width` px wide, before it is measured. */
  estimate?(width: number): number;
  /** Does ahead, in idle time, the dear part of mounting the item (parsing its markdown), so that it
   * scrolls in without a long frame. Cheap once done. */
  prepare?(): void;
}

export interface TranscriptWindow {
  /** Mounts the message's item and scrolls towards it; false when the transcript does not hold it. */
  reveal(messageId: string): boolean;
}

export interface TranscriptItemsProps {
  entries: readonly TranscriptEntry[];
  scrollElement: RefObject<HTMLDivElement | null>;
  /** The box of the items; the follow mode observes it and reads its children. */
  contentRef: Ref<HTMLDivElement>;
  /** Whether the transcript follows its end: it opens there, and what mounts while it follows is the
   * newest content or the end the user asked for, which must show at once. */
  followsEnd(): boolean;
  windowRef: Ref<TranscriptWindow>;
}

/** Assumed for an item not measured yet that offers no guess of its own. */
const estimatedItemHeight = 200;
/** The space between two items, and how far the items' box sits below the top of the scroll area
 * (the transcript content's top padding); both as in workbench.css. */
const itemGap = 14;
const itemsTop = 28;
/** A transcript of at most this many items is mounted whole: it is cheap, and scrolling it mounts nothing. */
export const wholeTranscriptItems = 60;
/** Assumed while the transcript cannot be measured (before layout, or where nothing is laid out). */
const unmeasuredRect = { width: 860, height: 800 };
/** The items' width assumed before the items' box is laid out: the widest transcript less its padding. */
const unmeasuredItemsWidth = 804;
/** How many items' measured heights outlive their transcript, for when the conversation is opened again. */
const rememberedSizes = 4000;

/**
 * Measured heights by item key and width, kept across mounts of the transcript: a conversation opened
 * again places its items where they were, rather than by guesses that measuring then corrects.
 */
const knownSizes = new Map<string, { width: number; size: number }>();
function rememberSize(key: string, width: number, size: number) {
  knownSizes.delete(key);
  knownSizes.set(key, { width, size });
  if (knownSizes.size > rememberedSizes) knownSizes.delete(knownSizes.keys().next().value!);
}
/** The height an item was measured at this width, by any transcript so far. */
export function knownSize(key: string, width: number): number | undefined {
  const known = knownSizes.get(key);
  return known && known.width === width ? known.size : undefined;
}
/** How many items on each side of those in view are prepared ahead. */
export const preparedAhead = 120;
/** Never more of an idle period is assumed to be taken by one item's preparation than this. */
const longestPreparationMs = 10;

interface IdleTime {
  timeRemaining(): number;
}

/** Runs `task` in the page's next idle period; where the engine has none, in a short slice after a timer.
 * Answers the function that cancels it while it has not run. */
function whenIdle(task: (idle: IdleTime) => void): () => void {
  if (typeof window.requestIdleCallback === "function") {
    const handle = window.requestIdleCallback(task);
    return () => window.cancelIdleCallback(handle);
  }
  const timer = setTimeout(() => {
    const start = performance.now();
    task({ timeRemaining: () => Math.max(0, 8 - (performance.now() - start)) });
  }, 50);
  return () => clearTimeout(timer);
}

/** The indexes of `count` items nearest to `first`..`last` outside it, nearest first, alternating above and below. */
function aroundRange(first: number, last: number, count: number, ahead: number): number[] {
  const order: number[] = [];
  for (let distance = 1; distance <= ahead; distance += 1) {
    if (first - distance >= 0) order.push(first - distance);
    if (last + distance < count) order.push(last + distance);
  }
  return order;
}

/**
 * Prepares the items in view, then those around them (nearest first) in idle periods, a few at a time,
 * never starting one that would not fit in what is left of the period; starts over when the view moves,
 * and waits while it moves fast (`held`).
 */
function usePreparedAhead(entries: readonly TranscriptEntry[], first: number, last: number, held: RefObject<boolean>) {
  // What one preparation takes, on average: the next starts only if the idle period has that much left.
  const cost = useRef({ total: 0, count: 0 });
  // The entries are made anew at every render of the transcript (each streamed delta): the work reads the
  // latest ones and starts over only when the view moves or the count changes.
  const latest = useRef(entries);
  latest.current = entries;
  const count = entries.length;
  useEffect(() => {
    if (last < first) return;
    const order = [...Array.from({ length: last - first + 1 }, (_, offset) => first + offset), ...aroundRange(first, last, count, preparedAhead)];
    let next = 0;
    let cancel = whenIdle(function work(idle) {
      const entries = latest.current;
      if (!entries.some((entry) => entry.prepare)) return;
      if (held.current) {
        cancel = whenIdle(work);
        return;
      }
      while (next < order.length) {
        const expected = cost.current.count === 0 ? 0 : Math.min(longestPreparationMs, cost.current.total / cost.current.count);
        if (idle.timeRemaining() <= expected) break;
        const started = performance.now();
        entries[order[next]!]?.prepare?.();
        next += 1;
        const taken = performance.now() - started;
        // Only real work counts: an item already prepared says nothing of what the next will take.
        if (taken > 0.5) cost.current = { total: cost.current.total + taken, count: cost.current.count + 1 };
      }
      if (next < order.length) cancel = whenIdle(work);
    });
    return () => cancel();
  }, [count, first, last, held]);
}

/** The keys of the items in `box` whose audio or video is playing. */
function usePlayingItems(box: RefObject<HTMLDivElement | null>): ReadonlySet<string> {
  const [playing, setPlaying] = useState<ReadonlySet<string>>(() => new Set());
  useEffect(() => {
    const element = box.current;
    if (!element) return;
    // Media events do not bubble: they are caught on their way down.
    const update = (event: Event) => {
      const item = event.target instanceof HTMLMediaElement ? event.target.closest<HTMLElement>(".transcript-item") : null;
      const key = item?.dataset.key;
      if (!item || key === undefined) return;
      const plays = [...item.querySelectorAll<HTMLMediaElement>("audio, video")].some((media) => !media.paused && !media.ended);
      setPlaying((keys) => {
        if (keys.has(key) === plays) return keys;
        const next = new Set(keys);
        if (plays) next.add(key);
        else next.delete(key);
        return next;
      });
    };
    const kinds = ["play", "pause", "ended", "emptied"];
    for (const kind of kinds) element.addEventListener(kind, update, true);
    return () => kinds.forEach((kind) => element.removeEventListener(kind, update, true));
  }, [box]);
  return playing;
}

export function TranscriptItems({ entries, scrollElement, contentRef, followsEnd, windowRef }: TranscriptItemsProps) {
  const itemsBox = useRef<HTMLDivElement | null>(null);
  const [focusedKey, setFocusedKey] = useState<string | null>(null);
  const [revealedKey, setRevealedKey] = useState<string | null>(null);
  const playingKeys = usePlayingItems(itemsBox);
  // The item holding the keyboard focus stays too, so that focus is not lost to the page when it scrolls
  // away; so does a message brought into view by its id, so that it is there to be focused at once; and so
  // does an item whose audio or video plays, which unmounting would stop.
  const kept = useMemo(
    () =>
      entries.flatMap((entry, index) =>
        entry.keep || entry.key === focusedKey || entry.key === revealedKey || playingKeys.has(entry.key) ? [index] : [],
      ),
    [entries, focusedKey, revealedKey, playingKeys],
  );
  // Opening at the end mounts the last items only: the list is placed there before the virtualizer first
  // reads the scroll position (its own layout effect comes after this one).
  const [atEnd] = useState(followsEnd);
  useLayoutEffect(() => {
    const container = scrollElement.current;
    if (atEnd && container) container.scrollTop = container.scrollHeight;
  }, [atEnd, scrollElement]);
  // Each unmeasured item is guessed by its own content alone: a guess that moved with the others' measured
  // sizes would move every item above the view at each measurement, and the view would land on items
  // it did not expect, mount them and measure them, frame after frame.
  const [width, setWidth] = useState(unmeasuredItemsWidth);
  // The width the items were last laid out at, once known: a measured height is remembered for it.
  const laidOutWidth = useRef(0);
  useLayoutEffect(() => {
    const box = itemsBox.current;
    if (!box) return;
    const read = () => {
      const laidOut = box.clientWidth;
      if (laidOut <= 0) return;
      laidOutWidth.current = laidOut;
      setWidth(laidOut);
    };
    read();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(read);
    observer.observe(box);
    return () => observer.disconnect();
  }, []);
  const latest = useRef(entries);
  latest.current = entries;
  // Answers that the user scrolls into view of a windowed transcript already shown are parsed and mounted a
  // frame apart; those shown when it opens, those mounted while it follows its end, and those kept or brought
  // into view by their id, mount at once.
  const [deferral] = useState(createMarkdownDeferral);
  // While the view moves fast, answers are neither parsed in its frames nor ahead of it in idle time.
  const scrollingFast = useRef(false);
  useEffect(() => {
    const container = scrollElement.current;
    if (!container) return;
    return watchFastScroll(container, (fast) => {
      scrollingFast.current = fast;
      deferral.hold(fast);
    });
  }, [scrollElement, deferral]);
  const shownOnce = useRef(false);
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      shownOnce.current = true;
    });
    return () => cancelAnimationFrame(frame);
  }, []);
  const estimate = (index: number) => {
    const entry = latest.current[index];
    if (!entry) return estimatedItemHeight;
    return knownSize(entry.key, width) ?? Math.round(entry.estimate?.(width) ?? estimatedItemHeight);
  };
  const [initialOffset] = useState(() => {
    if (!atEnd) return 0;
    return entries.reduce((total, _, index) => total + estimate(index) + itemGap, itemsTop);
  });
  const windowed = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scrollElement.current,
    estimateSize: estimate,
    measureElement: (element, entry, instance) => {
      const size = measureElement(element, entry, instance);
      const key = instance.options.getItemKey(instance.indexFromElement(element));
      // The first items are measured before the box is known to this list (children are attached first).
      if (laidOutWidth.current === 0) laidOutWidth.current = element.parentElement?.clientWidth ?? 0;
      if (typeof key === "string" && laidOutWidth.current > 0) rememberSize(key, laidOutWidth.current, size);
      return size;
    },
    getItemKey: (index) => entries[index]!.key,
    gap: itemGap,
    scrollMargin: itemsTop,
    // Items are tall (an answer is often taller than the view): one beyond each edge is mounted ahead of
    // scrolling, and every other item mounted costs layout in every frame that moves the view.
    overscan: 1,
    initialOffset,
    initialRect: unmeasuredRect,
    observeElementRect: (instance, report) => observeElementRect(instance, (rect) => report(rect.height > 0 ? rect : unmeasuredRect)),
    rangeExtractor: (range: Range) => {
      if (range.count <= wholeTranscriptItems) return Array.from({ length: range.count }, (_, index) => index);
      return kept.length === 0 ? defaultRangeExtractor(range) : [...new Set([...defaultRangeExtractor(range), ...kept])].sort((a, b) => a - b);
    },
  });
  usePreparedAhead(entries, windowed.range?.startIndex ?? 0, windowed.range?.endIndex ?? -1, scrollingFast);
  // The follow mode keeps what the user reads in place when heights change; the virtualizer must not too.
  windowed.shouldAdjustScrollPositionOnItemSizeChange = () => false;

  useImperativeHandle(
    windowRef,
    () => ({
      reveal(messageId) {
        const index = entries.findIndex((entry) => entry.messageId === messageId);
        if (index < 0) return false;
        setRevealedKey(entries[index]!.key);
        windowed.scrollToIndex(index, { align: "center" });
        return true;
      },
    }),
    [entries, windowed],
  );

  const boxRef = useCallback(
    (element: HTMLDivElement | null) => {
      itemsBox.current = element;
      if (typeof contentRef === "function") contentRef(element);
      else if (contentRef) contentRef.current = element;
    },
    [contentRef],
  );
  const shown = windowed.getVirtualItems();
  const defers = shownOnce.current && entries.length > wholeTranscriptItems && !followsEnd();
  const total = windowed.getTotalSize();
  let end = itemsTop;
  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    const item = event.target.closest<HTMLElement>(".transcript-item");
    setFocusedKey(item?.dataset.key ?? null);
  };
  return (
    // A list, each item with its place in the whole: assistive technology learns how long the transcript is,
    // although only the items near the view are mounted.
    <div
      className="transcript-items"
      role="list"
      ref={boxRef}
      onFocus={onFocus}
      style={{ paddingBottom: Math.max(0, total - ((shown.at(-1)?.end ?? itemsTop) - itemsTop)) }}
    >
      {shown.map((item) => {
        const marginTop = item.start - end;
        end = item.end;
        return (
          <div
            key={item.key}
            className="transcript-item"
            role="listitem"
            aria-setsize={entries.length}
            aria-posinset={item.index + 1}
            data-index={item.index}
            data-key={item.key}
            ref={windowed.measureElement}
            style={{ marginTop }}
          >
            <MarkdownDeferralContext.Provider value={defers && !kept.includes(item.index) ? deferral : null}>{entries[item.index]!.node}</MarkdownDeferralContext.Provider>
          </div>
        );
      })}
    </div>
  );
}
