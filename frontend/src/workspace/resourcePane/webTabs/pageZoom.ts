// Page zoom of web and HTML tabs, kept within 0.5 to 2 in steps of 0.1.

export const minPageZoom = 0.5;
export const maxPageZoom = 2;
export const pageZoomStep = 0.1;

/** Limited to the range and rounded to two decimals, so steps never leave a float residue. */
export function clampPageZoom(zoom: number): number {
  return Math.round(Math.min(maxPageZoom, Math.max(minPageZoom, zoom)) * 100) / 100;
}

export const zoomedIn = (zoom: number) => clampPageZoom(zoom + pageZoomStep);
export const zoomedOut = (zoom: number) => clampPageZoom(zoom - pageZoomStep);
export const canZoomIn = (zoom: number) => zoom < maxPageZoom;
export const canZoomOut = (zoom: number) => zoom > minPageZoom;
export const canResetZoom = (zoom: number) => zoom !== 1;
