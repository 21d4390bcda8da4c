// How the three columns are fitted into a window of a given width.
import type { ShellLayout } from "../preferences/shellLayout";

export type { ShellLayout };

/** The window width assumed where there is no window. */
export const defaultViewportWidth = 1440;
export const keyboardStep = 16;
export const keyboardStepWithShift = 40;

export interface PaneWidths {
  sidebar: number;
  workbench: number;
  preview: number;
}

/** `value` raised to `lower`, then lowered to `upper`; when the bounds cross, the lower one wins. */
export function clampBetween(value: number, lower: number, upper: number): number {
  return Math.min(Math.max(value, lower), Math.max(lower, upper));
}

/** Each pane's least width: fixed minima, raised to a fifth of the window on wide windows. */
export function minimumPaneWidths(windowWidth: number): PaneWidths {
  const fifth = Math.round(0.2 * windowWidth);
  return { sidebar: Math.max(220, fifth), workbench: Math.max(320, fifth), preview: Math.max(320, fifth) };
}

/** The layout with widths that fit the window; a collapsed sidebar keeps its width for when it opens
 * again, and a closed preview is only raised to its minimum. */
export function clampShellLayout(layout: ShellLayout, windowWidth: number, previewOpen: boolean): ShellLayout {
  const minimum = minimumPaneWidths(windowWidth);
  const largestSidebar = windowWidth - minimum.workbench - (previewOpen ? minimum.preview : 0);
  const sidebarWidth = layout.sidebarCollapsed
    ? layout.sidebarWidth
    : clampBetween(layout.sidebarWidth, minimum.sidebar, largestSidebar);
  const largestPreview = windowWidth - (layout.sidebarCollapsed ? 0 : sidebarWidth) - minimum.workbench;
  const previewWidth = previewOpen
    ? clampBetween(layout.previewWidth, minimum.preview, largestPreview)
    : Math.max(layout.previewWidth, minimum.preview);
  return { ...layout, sidebarWidth, previewWidth };
}

/** Where a separator stands, as the width of the pane it sizes, and the widths it can reach in a window
 * of this width; the bounds are those `clampShellLayout` fits to. */
export interface SeparatorPosition {
  now: number;
  min: number;
  max: number;
}

export function separatorPosition(layout: ShellLayout, separator: PaneSeparator, windowWidth: number, previewOpen: boolean): SeparatorPosition {
  const minimum = minimumPaneWidths(windowWidth);
  if (separator === "sidebar") {
    const largest = windowWidth - minimum.workbench - (previewOpen ? minimum.preview : 0);
    return { now: layout.sidebarWidth, min: minimum.sidebar, max: Math.max(minimum.sidebar, largest) };
  }
  const largest = windowWidth - (layout.sidebarCollapsed ? 0 : layout.sidebarWidth) - minimum.workbench;
  return { now: layout.previewWidth, min: minimum.preview, max: Math.max(minimum.preview, largest) };
}

export function sameLayout(a: ShellLayout, b: ShellLayout): boolean {
  return a.sidebarWidth === b.sidebarWidth && a.previewWidth === b.previewWidth && a.sidebarCollapsed === b.sidebarCollapsed;
}

export type PaneSeparator = "sidebar" | "preview";

/** The candidate layout after moving a separator by `delta` pixels to the right: the sidebar grows with
 * it, the preview (right of its separator) shrinks. */
export function movedSeparator(layout: ShellLayout, separator: PaneSeparator, delta: number): ShellLayout {
  return separator === "sidebar"
    ? { ...layout, sidebarWidth: layout.sidebarWidth + delta }
    : { ...layout, previewWidth: layout.previewWidth - delta };
}

/** The move of one arrow key press on a separator, or none for any other key. */
export function keyboardDelta(key: string, shiftKey: boolean): number | null {
  const step = shiftKey ? keyboardStepWithShift : keyboardStep;
  if (key === "ArrowLeft") return -step;
  if (key === "ArrowRight") return step;
  return null;
}
