// The shell's column layout: the user's stored layout, fitted to the window, resized by separators.
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent, type PointerEvent } from "react";
import { readShellLayout, writeShellLayout } from "../preferences/preferences";
import {
  clampShellLayout,
  defaultViewportWidth,
  keyboardDelta,
  movedSeparator,
  sameLayout,
  separatorPosition,
  type PaneSeparator,
  type SeparatorPosition,
  type ShellLayout,
} from "./paneFitting";

const currentViewportWidth = () => (typeof window === "undefined" ? defaultViewportWidth : window.innerWidth);

export interface SeparatorHandlers {
  position: SeparatorPosition;
  onPointerDown(event: PointerEvent<HTMLElement>): void;
  onKeyDown(event: KeyboardEvent<HTMLElement>): void;
}

export interface ShellLayoutControls {
  /** The layout as shown: the stored one fitted to the window. */
  shown: ShellLayout;
  previewMaximized: boolean;
  toggleSidebar(): void;
  /** Folds the sidebar when it is open; the stored layout keeps that. */
  collapseSidebar(): void;
  togglePreviewMaximized(): void;
  separator(which: PaneSeparator): SeparatorHandlers;
  /** The layout classes of the shell root, each with its leading space. */
  rootClasses: string;
  rootStyle: CSSProperties;
}

export function useShellLayout(previewOpen: boolean): ShellLayoutControls {
  const [viewportWidth, setViewportWidth] = useState(currentViewportWidth);
  const [layout, setLayout] = useState<ShellLayout>(() => clampShellLayout(readShellLayout(), currentViewportWidth(), previewOpen));
  const [maximized, setMaximized] = useState(false);
  const shown = useMemo(() => clampShellLayout(layout, viewportWidth, previewOpen), [layout, viewportWidth, previewOpen]);
  const previewOpenRef = useRef(previewOpen);
  previewOpenRef.current = previewOpen;
  const shownRef = useRef(shown);
  shownRef.current = shown;

  useEffect(() => {
    const follow = () => setViewportWidth(window.innerWidth);
    window.addEventListener("resize", follow);
    return () => window.removeEventListener("resize", follow);
  }, []);

  // The stored layout follows its fitted form, but only when a width really changes, so that resizes
  // which change nothing do not rewrite storage.
  useEffect(() => {
    setLayout((current) => {
      const fitted = clampShellLayout(current, viewportWidth, previewOpen);
      return sameLayout(fitted, current) ? current : fitted;
    });
  }, [viewportWidth, previewOpen]);

  useEffect(() => writeShellLayout(layout), [layout]);

  useEffect(() => {
    if (!previewOpen) setMaximized(false);
  }, [previewOpen]);

  const toggleSidebar = useCallback(() => setLayout((current) => ({ ...current, sidebarCollapsed: !current.sidebarCollapsed })), []);
  const collapseSidebar = useCallback(
    () => setLayout((current) => (current.sidebarCollapsed ? current : { ...current, sidebarCollapsed: true })),
    [],
  );
  const togglePreviewMaximized = useCallback(() => {
    if (previewOpenRef.current) setMaximized((current) => !current);
  }, []);

  const separator = useCallback(
    (which: PaneSeparator): SeparatorHandlers => ({
      position: separatorPosition(shown, which, viewportWidth, previewOpen),
      onPointerDown(event) {
        if (event.button !== 0) return;
        event.preventDefault();
        const target = event.currentTarget;
        const { pointerId, clientX: startX } = event;
        // Every move is measured from where the drag began, so rounding never accumulates.
        const start = shownRef.current;
        try {
          target.setPointerCapture(pointerId);
        } catch {
          // Dragging works without capture as long as the pointer stays over the page.
        }
        const move = (moveEvent: globalThis.PointerEvent) =>
          setLayout(clampShellLayout(movedSeparator(start, which, moveEvent.clientX - startX), window.innerWidth, previewOpenRef.current));
        const end = () => {
          document.removeEventListener("pointermove", move);
          document.removeEventListener("pointerup", end);
          document.removeEventListener("pointercancel", end);
          try {
            target.releasePointerCapture(pointerId);
          } catch {
            // Already released with the pointer.
          }
        };
        document.addEventListener("pointermove", move);
        document.addEventListener("pointerup", end);
        document.addEventListener("pointercancel", end);
      },
      onKeyDown(event) {
        const delta = keyboardDelta(event.key, event.shiftKey);
        if (delta === null) return;
        event.preventDefault();
        setLayout(clampShellLayout(movedSeparator(shownRef.current, which, delta), viewportWidth, previewOpenRef.current));
      },
    }),
    [viewportWidth, shown, previewOpen],
  );

  const previewMaximized = maximized && previewOpen;
  return {
    shown,
    previewMaximized,
    toggleSidebar,
    collapseSidebar,
    togglePreviewMaximized,
    separator,
    rootClasses: `${previewOpen ? " preview-open" : ""}${previewMaximized ? " preview-maximized" : ""}${shown.sidebarCollapsed ? " sidebar-collapsed" : ""}`,
    rootStyle: {
      "--sidebar-width": shown.sidebarCollapsed ? "0px" : `${shown.sidebarWidth}px`,
      "--preview-width": previewOpen ? `${shown.previewWidth}px` : "0px",
    } as CSSProperties,
  };
}
