// WheelEvent's delta modes.
const deltaLine = 1;
const deltaPage = 2;
/** A line of a wheel that counts in lines. */
const lineHeight = 16;

/** A wheel's delta in pixels, whatever unit the device reports it in; a page is `pageSize` pixels. */
export function wheelPixels(delta: number, deltaMode: number, pageSize: number): number {
  return delta * (deltaMode === deltaLine ? lineHeight : deltaMode === deltaPage ? pageSize : 1);
}
