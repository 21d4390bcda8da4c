// The image viewer's sizes and the zoom steps of its controls: a fitted image is contained in the viewport
// and never enlarged; a set zoom multiplies that fitted size.
import { fitImageScale } from "../../transcript/attachments/imageZoom";
import type { Size } from "../../../foundation/dom/useClientSize";
import { type ResourceStore, withEntry } from "../store/resourceStore";

export const minResourceImageZoom = 0.25;
export const maxResourceImageZoom = 3;
export const imageZoomStep = 0.05;

/** Limited to the range, then rounded to two decimals. */
export function limitImageZoom(zoom: number): number {
  return Math.round(Math.min(maxResourceImageZoom, Math.max(minResourceImageZoom, zoom)) * 100) / 100;
}

/** The displayed scale: 1 while fitted. */
export function imageScale(fit: boolean, zoom: number): number {
  return fit ? 1 : zoom;
}

/** The image's drawn size, or none while its natural size or a non-empty viewport is unknown. */
export function drawnImageSize(natural: Size | null, viewport: Size | null, scale: number): Size | null {
  if (!natural || !viewport || viewport.width <= 0 || viewport.height <= 0 || natural.width <= 0 || natural.height <= 0) return null;
  const contained = fitImageScale(viewport, natural) * scale;
  return { width: Math.max(1, Math.round(natural.width * contained)), height: Math.max(1, Math.round(natural.height * contained)) };
}

/** Panning is offered once the image overflows the viewport by more than a pixel. */
export function isPannable(drawn: Size | null, viewport: Size | null): boolean {
  return drawn !== null && viewport !== null && (drawn.width > viewport.width + 1 || drawn.height > viewport.height + 1);
}

/** The zoom a wheel turn asks for: up zooms in, anything else (a horizontal turn too) zooms out. */
export const wheelZoomRequest = (scale: number, deltaY: number) => (deltaY < 0 ? scale + imageZoomStep : scale - imageZoomStep);

export const zoomOutTarget = (fit: boolean, zoom: number) => (fit ? 1 - imageZoomStep : zoom - imageZoomStep);
export const zoomInTarget = (fit: boolean, zoom: number) => (fit ? 1 + imageZoomStep : zoom + imageZoomStep);
export const canZoomImageOut = (fit: boolean, zoom: number) => fit || zoom > minResourceImageZoom;
export const canZoomImageIn = (fit: boolean, zoom: number) => fit || zoom < maxResourceImageZoom;
/** The zoom in whole percent, as the badge and the zoom buttons tell it: 100 is the image contained in the view. */
export const imageZoomPercent = (fit: boolean, zoom: number) => Math.round(imageScale(fit, zoom) * 100);

/** A set zoom leaves fit mode for the tab. */
export function withImageZoom(store: ResourceStore, tabId: string, zoom: number): ResourceStore {
  return { ...store, imageFits: withEntry(store.imageFits, tabId, false), imageZooms: withEntry(store.imageZooms, tabId, limitImageZoom(zoom)) };
}

export function withImageFit(store: ResourceStore, tabId: string): ResourceStore {
  return { ...store, imageFits: withEntry(store.imageFits, tabId, true) };
}
