// How large a PDF page is drawn: the container's width, at most twice the page's own size, with at most
// twice the pixel density.

export const pdfFitScale = (containerWidth: number, pageWidth: number) => Math.min(containerWidth / pageWidth, 2);

export const pdfPixelRatio = (devicePixelRatio: number | undefined) => Math.min(devicePixelRatio || 1, 2);

export interface CanvasSize {
  pixelWidth: number;
  pixelHeight: number;
  cssWidth: number;
  cssHeight: number;
}

/** The canvas for a viewport drawn at fit × ratio: whole pixels to draw into, shown at the fitted size. */
export function pdfCanvasSize(viewport: { width: number; height: number }, ratio: number): CanvasSize {
  return {
    pixelWidth: Math.ceil(viewport.width),
    pixelHeight: Math.ceil(viewport.height),
    cssWidth: viewport.width / ratio,
    cssHeight: viewport.height / ratio,
  };
}
