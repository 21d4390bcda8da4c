// The image viewer's arithmetic: fitting, zoom steps, wheel factors, and keeping a point still.
import type { Size } from "../../../foundation/dom/useClientSize";
import { wheelPixels } from "../../../foundation/dom/wheelDelta";

export const minImageZoom = 0.1;
export const maxImageZoom = 4;
const zoomStep = 1.25;

export function clampImageZoom(scale: number): number {
  return Math.min(maxImageZoom, Math.max(minImageZoom, scale));
}

/** Shows the whole image, never enlarged; 1 while either size is unknown. */
export function fitImageScale(viewport: Size | null, natural: Size | null): number {
  if (!viewport || !natural || viewport.width <= 0 || natural.width <= 0 || natural.height <= 0) return 1;
  return Math.min(viewport.width / natural.width, viewport.height / natural.height, 1);
}

export const zoomedIn = (scale: number) => clampImageZoom(scale * zoomStep);
export const zoomedOut = (scale: number) => clampImageZoom(scale / zoomStep);
export const canZoomIn = (scale: number) => scale < maxImageZoom;
export const canZoomOut = (scale: number) => scale > minImageZoom;

const maxWheelDelta = 100;
const wheelSensitivity = 0.002;

/** The factor of one Ctrl + wheel event: at most e^0.2 either way, whatever the device reports. */
export function wheelZoomFactor(deltaY: number, deltaMode: number, viewportHeight: number): number {
  const delta = Math.min(maxWheelDelta, Math.max(-maxWheelDelta, wheelPixels(deltaY, deltaMode, viewportHeight)));
  return Math.exp(-delta * wheelSensitivity);
}

/** Where the image sits in the viewport along one axis while it is smaller than the viewport. */
export function centringOffset(viewportSize: number, naturalSize: number, scale: number): number {
  return Math.max(0, (viewportSize - naturalSize * scale) / 2);
}

export interface ZoomAnchor {
  /** The point of the viewport, relative to its top left corner. */
  viewportX: number;
  viewportY: number;
  /** The image point under it, in natural pixels. */
  imageX: number;
  imageY: number;
}

export interface ViewportState {
  scrollLeft: number;
  scrollTop: number;
  clientWidth: number;
  clientHeight: number;
}

export function anchorAt(viewport: ViewportState, natural: Size, scale: number, viewportX: number, viewportY: number): ZoomAnchor {
  return {
    viewportX,
    viewportY,
    imageX: (viewport.scrollLeft + viewportX - centringOffset(viewport.clientWidth, natural.width, scale)) / scale,
    imageY: (viewport.scrollTop + viewportY - centringOffset(viewport.clientHeight, natural.height, scale)) / scale,
  };
}

/** The scroll offsets that put the anchor's image point back under its viewport point at the new scale. */
export function anchoredScroll(anchor: ZoomAnchor, viewport: Size, natural: Size, scale: number): { left: number; top: number } {
  return {
    left: anchor.imageX * scale + centringOffset(viewport.width, natural.width, scale) - anchor.viewportX,
    top: anchor.imageY * scale + centringOffset(viewport.height, natural.height, scale) - anchor.viewportY,
  };
}
