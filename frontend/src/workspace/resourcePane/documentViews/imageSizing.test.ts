import { createResourceStore } from "../store/resourceStore";
import { canZoomImageOut, drawnImageSize, imageScale, isPannable, withImageFit, withImageZoom, zoomInTarget, zoomOutTarget } from "./imageSizing";

describe("image sizes", () => {
  const large = { width: 4000, height: 1000 };
  const small = { width: 100, height: 50 };
  const square = { width: 400, height: 400 };
  const wide = { width: 1600, height: 1200 };

  it.each([
    ["4000 × 1000 in 400 × 400, fitted", large, square, true, 1, { width: 400, height: 100 }, false],
    ["4000 × 1000 in 400 × 400, at zoom 2", large, square, false, 2, { width: 800, height: 200 }, true],
    ["100 × 50 in a large viewport, fitted (never enlarged)", small, wide, true, 3, { width: 100, height: 50 }, false],
    ["100 × 50 in a large viewport, at zoom 3", small, wide, false, 3, { width: 300, height: 150 }, false],
    ["a one-pixel sliver stays one pixel", { width: 10_000, height: 1 }, square, true, 1, { width: 400, height: 1 }, false],
  ])("%s", (_, natural, viewport, fit, zoom, drawn, pannable) => {
    const size = drawnImageSize(natural, viewport, imageScale(fit, zoom));
    expect(size).toEqual(drawn);
    expect(isPannable(size, viewport)).toBe(pannable);
  });

  it("sets no size until the image and a non-empty viewport are known", () => {
    expect(drawnImageSize(null, square, 1)).toBeNull();
    expect(drawnImageSize(large, null, 1)).toBeNull();
    expect(drawnImageSize(large, { width: 0, height: 0 }, 1)).toBeNull();
  });

  it("counts an overflow of one pixel as none", () => {
    expect(isPannable({ width: 401, height: 400 }, square)).toBe(false);
    expect(isPannable({ width: 400, height: 402 }, square)).toBe(true);
  });
});

describe("image zoom steps", () => {
  const tab = "file:project:Photo.JPG";
  const apply = (steps: ((fit: boolean, zoom: number) => number)[], start = createResourceStore("p")) =>
    steps.reduce((store, step) => withImageZoom(store, tab, step(store.imageFits.get(tab) ?? true, store.imageZooms.get(tab) ?? 1)), start);

  it("leaves fit mode at 1.05 going in and 0.95 going out", () => {
    expect(apply([zoomInTarget]).imageZooms.get(tab)).toBe(1.05);
    expect(apply([zoomOutTarget]).imageZooms.get(tab)).toBe(0.95);
    expect(apply([zoomInTarget]).imageFits.get(tab)).toBe(false);
  });

  it("stops ten outs from 0.75 at 0.25, where zooming out is disabled, and fits again", () => {
    const from = withImageZoom(createResourceStore("p"), tab, 0.75);
    const zoomed = apply(Array.from({ length: 10 }, () => zoomOutTarget), from);
    expect(zoomed.imageZooms.get(tab)).toBe(0.25);
    expect(canZoomImageOut(false, 0.25)).toBe(false);
    expect(canZoomImageOut(true, 0.25)).toBe(true);
    expect(withImageFit(zoomed, tab).imageFits.get(tab)).toBe(true);
  });

  it.each([
    [3.4, 3],
    [0.1, 0.25],
    [1.2345, 1.23],
    [1.1 + 0.05, 1.15],
  ])("a requested %s is stored as %s", (requested, stored) => {
    expect(withImageZoom(createResourceStore("p"), tab, requested).imageZooms.get(tab)).toBe(stored);
  });
});
