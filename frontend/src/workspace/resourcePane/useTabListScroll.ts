// The tab list scrolls without a scroll bar: an overlay bar (the window's engine draws one) would lie over
// the labels and take their clicks. The wheel scrolls it, the active tab is kept in view, and each edge tells
// whether more tabs lie beyond it.
import { type Dispatch, type RefObject, type SetStateAction, useEffect, useLayoutEffect, useState } from "react";
import { elementByDataAttribute } from "../../foundation/dom/elementByDataAttribute";
import { wheelPixels } from "../../foundation/dom/wheelDelta";

/** Whether tabs lie beyond the list's start and end. */
export interface TabListEdges {
  before: boolean;
  after: boolean;
}

const noEdges: TabListEdges = { before: false, after: false };

/** Scrolls the list just far enough to show `tab` whole, or its start when it is wider. */
function scrollIntoList(list: HTMLElement, tab: HTMLElement) {
  const shown = list.getBoundingClientRect();
  const box = tab.getBoundingClientRect();
  if (box.left < shown.left) list.scrollLeft -= shown.left - box.left;
  else if (box.right > shown.right) list.scrollLeft += Math.min(box.right - shown.right, box.left - shown.left);
}

/** Sets where the list can scroll further; a scroll that leaves both edges as they were renders nothing. */
function measureEdges(list: HTMLElement, setEdges: Dispatch<SetStateAction<TabListEdges>>) {
  const before = list.scrollLeft > 0.5;
  const after = list.scrollLeft + list.clientWidth < list.scrollWidth - 0.5;
  setEdges((old) => (old.before === before && old.after === after ? old : { before, after }));
}

/** Scrolls the tab list of `listRef`, whose tabs carry `data-tab-id`; `shownTabs` changes whenever a tab
 * comes, goes or is renamed. */
export function useTabListScroll(listRef: RefObject<HTMLElement | null>, activeId: string | null, shownTabs: string): TabListEdges {
  const [edges, setEdges] = useState(noEdges);

  useEffect(() => {
    const list = listRef.current;
    if (!list) return;
    // React's wheel listener is passive and could not keep the wheel for the list.
    const onWheel = (event: WheelEvent) => {
      if (event.ctrlKey || Math.abs(event.deltaY) <= Math.abs(event.deltaX) || list.scrollWidth <= list.clientWidth) return;
      event.preventDefault();
      list.scrollLeft += wheelPixels(event.deltaY, event.deltaMode, list.clientWidth);
    };
    const onScroll = () => measureEdges(list, setEdges);
    list.addEventListener("wheel", onWheel, { passive: false });
    list.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      list.removeEventListener("wheel", onWheel);
      list.removeEventListener("scroll", onScroll);
    };
  }, [listRef]);

  // The active tab comes into view when it, the tabs or the list's width change.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const settle = () => {
      const tab = activeId === null ? undefined : elementByDataAttribute(list, "data-tab-id", activeId)?.parentElement;
      if (tab) scrollIntoList(list, tab);
      measureEdges(list, setEdges);
    };
    settle();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(settle);
    observer.observe(list);
    return () => observer.disconnect();
  }, [listRef, activeId, shownTabs]);

  return edges;
}
