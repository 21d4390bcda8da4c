// Follow mode: the transcript stays at its end while the user is there, and otherwise keeps what the user
// reads (or the control just clicked) in place while content above or around it grows.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { focusMessageElement } from "./attachments/focusMessageElement";
import { watchReaderInput, type ReaderInput } from "./readerInput";
import {
  anchorDrift,
  anchorWords,
  applyScrollDelta,
  captureScrollAnchor,
  isNearBottom,
  relocateAnchor,
  topVisibleAnchor,
  type ScrollAnchor,
} from "./transcriptGeometry";
import type { ReaderPlace } from "./markdown/WindowedSections";

/** Frames a located message may take to be mounted before it is given up. */
const locateAttempts = 30;
/** Frames after a click by which its own change has been laid out and measured (see settleClick). */
export const clickSettleFrames = 3;

export interface FollowInputs {
  transcriptFollowRef: RefObject<boolean>;
  hidden: boolean;
  conversationId: string | null;
  messageCount: number;
  lastContent: string;
  isRunning: boolean;
  waitingApprovalIds: readonly string[];
}

/** Takes a view that follows to its end, noting where it put it: the scroll event that comes of it is the view's
 * own, not the reader's. */
function takeToEnd(container: HTMLElement, correctedTop: RefObject<number | null>): void {
  container.scrollTop = container.scrollHeight;
  correctedTop.current = container.scrollTop;
}

export function useTranscriptFollow({ transcriptFollowRef, hidden, conversationId, messageCount, lastContent, isRunning, waitingApprovalIds }: FollowInputs) {
  const containerRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const [following, setFollowingState] = useState(() => transcriptFollowRef.current);
  const clickAnchor = useRef<ScrollAnchor | null>(null);
  /** The content resized while the click anchor was held without moving it. */
  const clickResized = useRef(false);
  const scrollAnchor = useRef<ScrollAnchor | null>(null);
  const jumping = useRef(false);
  const lastScrollTop = useRef(0);
  const fraction = useRef(0);
  /** Where the view's own correction last put the view, until its scroll event comes. */
  const correctedTop = useRef<number | null>(null);
  const shownApprovals = useRef<ReadonlySet<string>>(new Set());
  const readerInput = useRef<ReaderInput | null>(null);
  const waitingKey = waitingApprovalIds.join("\n");

  const setFollowing = (value: boolean) => {
    transcriptFollowRef.current = value;
    setFollowingState(value);
  };

  useEffect(() => {
    const input = watchReaderInput(() => containerRef.current);
    readerInput.current = input;
    return () => {
      input.dispose();
      readerInput.current = null;
    };
  }, []);

  // A change of conversation forgets where the user was.
  useLayoutEffect(() => {
    clickAnchor.current = null;
    scrollAnchor.current = null;
    fraction.current = 0;
  }, [conversationId]);

  // A card that was not shown before is brought into view.
  useLayoutEffect(() => {
    const waiting = waitingKey === "" ? [] : waitingKey.split("\n");
    if (waiting.some((id) => !shownApprovals.current.has(id))) transcriptFollowRef.current = true;
    shownApprovals.current = new Set(waiting);
  }, [waitingKey, transcriptFollowRef]);

  useEffect(() => {
    if (hidden || conversationId === null || !transcriptFollowRef.current) return;
    // As the frame comes, not as the change came: a scroll up by the user in between stops the following.
    const frame = requestAnimationFrame(() => {
      const container = containerRef.current;
      if (!transcriptFollowRef.current) return;
      if (container) container.scrollTop = container.scrollHeight;
      setFollowingState(true);
    });
    return () => cancelAnimationFrame(frame);
  }, [conversationId, messageCount, lastContent, isRunning, waitingKey, hidden, transcriptFollowRef]);

  /** Moves the view by `drift`, noting where it put it (the scroll event that comes of it is the view's own),
   * and follows from there on if that took it to the end. */
  const correct = useCallback(
    (container: HTMLElement, drift: number) => {
      const before = container.scrollTop;
      applyScrollDelta(container, drift, fraction);
      if (container.scrollTop !== before) correctedTop.current = container.scrollTop;
      const near = isNearBottom(container);
      transcriptFollowRef.current = near;
      setFollowingState(near);
    },
    [transcriptFollowRef],
  );

  // The block read at the view's top stays where it was, by as much as what changed height above it; one
  // built again for the same text stands for it. Then the block at the top is read again, as the change
  // may have built blocks where there was none (a section not built yet, which reached above the view).
  const keepReadersPlace = useCallback(
    (container: HTMLElement, content: HTMLElement) => {
      const anchor = scrollAnchor.current && relocateAnchor(container, scrollAnchor.current);
      const drift = anchorDrift(container, anchor);
      if (drift !== 0) correct(container, drift);
      scrollAnchor.current = transcriptFollowRef.current ? null : topVisibleAnchor(content, container);
    },
    [correct, transcriptFollowRef],
  );

  useEffect(() => {
    const container = containerRef.current;
    const content = contentRef.current;
    if (hidden || !container || !content || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (clickAnchor.current && !clickAnchor.current.element.isConnected) clickAnchor.current = null;
      if (clickAnchor.current) {
        const drift = anchorDrift(container, clickAnchor.current);
        if (drift !== 0) {
          correct(container, drift);
          clickAnchor.current = null;
        } else {
          clickResized.current = true;
        }
        return;
      }
      if (transcriptFollowRef.current) {
        // Content that shrank under the view pulled it up to its new end; content laid out below before that
        // pull's scroll event comes would make it look like the reader's scroll up.
        takeToEnd(container, correctedTop);
        return;
      }
      keepReadersPlace(container, content);
    });
    observer.observe(content);
    // A change inside the transcript need not change its height (an item taken away as another grows, the
    // finished answer built in place of its streamed blocks): the place is also kept in the first frame after
    // any change, as that frame is laid out, before it is drawn.
    let frame = 0;
    const changed = new MutationObserver(() => {
      if (frame === 0 && !transcriptFollowRef.current)
        frame = requestAnimationFrame(() => {
          frame = 0;
          if (!clickAnchor.current && !transcriptFollowRef.current) keepReadersPlace(container, content);
        });
    });
    changed.observe(content, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ["style", "class"] });
    return () => {
      observer.disconnect();
      changed.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [hidden, conversationId, transcriptFollowRef, correct, keepReadersPlace]);

  const onScroll = () => {
    const container = containerRef.current;
    const content = contentRef.current;
    if (!container || !content) return;
    // The scroll of a correction is not the user's: the anchor it kept in place is still the one, and a change
    // laid out since (its scroll event comes a frame later) is still to be made up for, not taken as the place.
    const corrected = correctedTop.current !== null && container.scrollTop === correctedTop.current;
    correctedTop.current = null;
    const byReader = readerInput.current?.active() ?? false;
    readerInput.current?.noteScroll();
    if (corrected) {
      lastScrollTop.current = container.scrollTop;
      return;
    }
    const near = isNearBottom(container);
    // Only the reader stops a view that follows. Short of the end with no input of the reader's, the view
    // was moved by layout (content that shrank under it pulled it up, more laid out below before this event
    // came): it is taken back to the end.
    if (transcriptFollowRef.current && !near && !byReader) {
      takeToEnd(container, correctedTop);
      lastScrollTop.current = container.scrollTop;
      clickAnchor.current = null;
      scrollAnchor.current = null;
      setFollowing(true);
      return;
    }
    const movedUp = container.scrollTop < lastScrollTop.current;
    if (near || (jumping.current && movedUp)) jumping.current = false;
    lastScrollTop.current = container.scrollTop;
    // A view that follows and did not move up was taken towards the end by the follow mode itself, and items
    // mounted for its new place grew the content below it before this event came: it keeps following, and
    // the resize that follows takes it to the end.
    const follow = near || jumping.current || (transcriptFollowRef.current && !movedUp);
    setFollowing(follow);
    // What moved under the view since its anchor was taken and was laid out before this event came is made up
    // for before the anchor is taken again, which would otherwise take the shift for the reader's place. A
    // click's anchor makes up for what the click changed by its own rule.
    if (follow || clickAnchor.current) scrollAnchor.current = null;
    clickAnchor.current = null;
    keepReadersPlace(container, content);
  };

  // The click's own change is laid out, measured by the windowed list, laid out again at its new size and
  // its resize handled within the frames after it (clickSettleFrames).
  // An anchor still held then was not moved: it is dropped, so that a click that changed nothing does not
  // keep the transcript from following. When the click grew the content below it, following goes by where
  // the view now is, so what was just opened stays in place and the jump button shows.
  const settleFrame = useRef<number | null>(null);
  useEffect(
    () => () => {
      if (settleFrame.current !== null) cancelAnimationFrame(settleFrame.current);
    },
    [],
  );
  const settleClick = (anchor: ScrollAnchor) => {
    if (settleFrame.current !== null) cancelAnimationFrame(settleFrame.current);
    let frames = clickSettleFrames;
    const settle = () => {
      if (--frames > 0) {
        settleFrame.current = requestAnimationFrame(settle);
        return;
      }
      settleFrame.current = null;
      const container = containerRef.current;
      const content = contentRef.current;
      if (clickAnchor.current !== anchor || !container || !content) return;
      clickAnchor.current = null;
      if (!clickResized.current) return;
      const follow = isNearBottom(container) || jumping.current;
      setFollowing(follow);
      scrollAnchor.current = follow ? null : topVisibleAnchor(content, container);
    };
    settleFrame.current = requestAnimationFrame(settle);
  };

  const onClickCapture = (event: { target: EventTarget | null }) => {
    const container = containerRef.current;
    if (!container || !(event.target instanceof Element)) return;
    clickAnchor.current = captureScrollAnchor(container, event.target);
    clickResized.current = false;
    if (clickAnchor.current) settleClick(clickAnchor.current);
  };

  // At once, not smoothly: a smooth scroll down a long transcript races past every item on its way, and
  // content that grows meanwhile moves its end away from it.
  const jumpToBottom = () => {
    const container = containerRef.current;
    if (!container) return;
    jumping.current = true;
    setFollowing(true);
    container.scrollTop = container.scrollHeight;
  };

  /**
   * Shows a message located elsewhere (the attachments dialog) and stops following. `mount` brings a
   * message that is out of the mounted window towards the view; it is focused once it is there.
   */
  const locateMessage = (messageId: string, mount?: () => void) => {
    jumping.current = false;
    setFollowing(false);
    clickAnchor.current = null;
    mount?.();
    let attempts = locateAttempts;
    const attempt = () => {
      const container = containerRef.current;
      const content = contentRef.current;
      if (!container || !content) return;
      if (!focusMessageElement(container, messageId) && --attempts > 0) {
        requestAnimationFrame(attempt);
        return;
      }
      scrollAnchor.current = topVisibleAnchor(content, container);
    };
    requestAnimationFrame(attempt);
  };

  /** Long content built anew in the reader's item finds the text the reader had at the view's top, to build
   * it at once where it lies (WindowedSections). */
  const readerPlace = useMemo<ReaderPlace>(
    () => ({
      lostText(box) {
        const anchor = scrollAnchor.current;
        return anchor && !anchor.element.isConnected && anchor.scope?.contains(box) ? anchorWords(anchor) : null;
      },
    }),
    [],
  );

  return { containerRef, contentRef, following, onScroll, onClickCapture, jumpToBottom, locateMessage, readerPlace };
}
