// Whether a scroll of the transcript comes from the person reading it. The browser moves a view on its own too:
// content that shrinks under a view at its end pulls the view up to the new end, and when more is laid out
// before that scroll event is dispatched, the event looks just like a scroll up by the reader. Only input tells
// them apart: a scroll counts as the reader's while the reader's input is under way, and for a few frames after
// it, which its scroll events (a smooth scroll, a fling) keep open as long as they come.

/** Frames without a scroll event after which an input has had all its scrolling. The scroll event of a wheel
 * or a key comes in the first frame or two after it, however busy the page is: frames, not time, are counted. */
export const inputSettleFrames = 3;

/** Keys that move a view up. */
const upwardKeys = new Set(["ArrowUp", "PageUp", "Home"]);

export interface ReaderInput {
  /** Whether a scroll now is the reader's. */
  active(): boolean;
  /** A scroll event came: an input under way keeps counting while its scrolling goes on. */
  noteScroll(): void;
  dispose(): void;
}

/**
 * Watches the reader's input on the scroll box `scroller` answers (looked up at each event, as the box may be
 * mounted again): a wheel turned up, a key that scrolls up from inside the box (or from the page when nothing
 * has focus), a press on the box itself (its scroll bar) until released, a drag begun inside it (a selection
 * taken past its edge scrolls it), a touch, and focus moving into it (the browser brings what gets focus into
 * view).
 */
export function watchReaderInput(scroller: () => HTMLElement | null): ReaderInput {
  /** A press on the scroll bar, a drag or a touch is under way. */
  let held = false;
  /** A press on the content, which becomes a drag once the pointer moves with its button down. */
  let pressedInside = false;
  let quietFrames = 0;
  let frame = 0;
  const tick = () => {
    frame = 0;
    quietFrames -= 1;
    if (quietFrames > 0) frame = requestAnimationFrame(tick);
  };
  const open = () => {
    quietFrames = inputSettleFrames;
    if (frame === 0) frame = requestAnimationFrame(tick);
  };
  const inside = (target: EventTarget | null) => {
    const box = scroller();
    return box !== null && target instanceof Node && box.contains(target);
  };
  const release = () => {
    if (held) open();
    held = false;
    pressedInside = false;
  };

  const onWheel = (event: WheelEvent) => {
    if (event.deltaY < 0 && !event.ctrlKey && inside(event.target)) open();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const up = upwardKeys.has(event.key) || (event.key === " " && event.shiftKey);
    const fromPage = event.target === document.body || event.target === document.documentElement;
    if (up && (fromPage || inside(event.target))) open();
  };
  const onPointerDown = (event: PointerEvent) => {
    if (event.pointerType === "touch" || !inside(event.target)) return;
    if (event.target === scroller()) held = true;
    else pressedInside = true;
  };
  const onPointerMove = (event: PointerEvent) => {
    if (event.pointerType === "touch") return;
    // A press whose release went unseen (let go over another window) has ended by the next move.
    if (event.buttons === 0) {
      if (held || pressedInside) release();
    } else if (pressedInside) held = true;
  };
  const onTouchStart = (event: TouchEvent) => {
    if (inside(event.target)) held = true;
  };
  const onFocusIn = (event: FocusEvent) => {
    if (inside(event.target)) open();
  };
  const listeners = [
    ["wheel", onWheel],
    ["keydown", onKeyDown],
    ["pointerdown", onPointerDown],
    ["pointermove", onPointerMove],
    ["pointerup", release],
    ["pointercancel", release],
    ["touchstart", onTouchStart],
    ["touchend", release],
    ["touchcancel", release],
    ["focusin", onFocusIn],
  ] as const;
  // On the window, caught on the way down: a press ends wherever the pointer is let go.
  for (const [kind, listener] of listeners) window.addEventListener(kind, listener as EventListener, { capture: true, passive: true });
  return {
    active: () => held || quietFrames > 0,
    noteScroll() {
      if (quietFrames > 0) open();
    },
    dispose() {
      for (const [kind, listener] of listeners) window.removeEventListener(kind, listener as EventListener, { capture: true });
      cancelAnimationFrame(frame);
    },
  };
}
