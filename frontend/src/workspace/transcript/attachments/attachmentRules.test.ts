import type { Attachment, ConversationDetail, Message } from "../../../foundation/runtime";
import { kindOfMediaType } from "./attachmentKind";
import { collectConversationAttachments } from "./collectConversationAttachments";
import { formatAttachmentSize } from "./formatAttachmentSize";
import {
  anchorAt,
  anchoredScroll,
  canZoomIn,
  canZoomOut,
  clampImageZoom,
  fitImageScale,
  wheelZoomFactor,
  zoomedIn,
  zoomedOut,
} from "./imageZoom";
import { isTextPreviewCandidate } from "./textPreview";

const attachment = (id: string, created_at: string): Attachment => ({
  id,
  original_name: `${id}.txt`,
  media_type: "text/plain",
  byte_size: 10,
  created_at,
  kind: "file",
  width: null,
  height: null,
});

const message = (id: string, attachments: Attachment[]) => ({ id, attachments }) as Message;

describe("attachment rules", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1_048_575, "1024.0 KB"],
    [1_048_576, "1.0 MB"],
    [5_347_737, "5.1 MB"],
  ])("formats %i bytes as %s", (bytes, text) => {
    expect(formatAttachmentSize(bytes)).toBe(text);
  });

  it.each([
    ["image/png", "image"],
    ["audio/mpeg", "audio"],
    ["video/mp4", "video"],
    ["application/pdf", "file"],
    ["text/plain", "file"],
  ])("takes the kind of %s to be %s", (mediaType, kind) => {
    expect(kindOfMediaType(mediaType)).toBe(kind);
  });

  it.each([
    ["text/plain", 2_097_152, true],
    ["text/plain", 2_097_153, false],
    ["text/plain; charset=utf-8", 10, true],
    ["Text/Markdown ; charset=UTF-8", 10, true],
    ["application/json", 10, true],
    ["text/html", 10, true],
    ["text/markdown", 10, true],
    ["application/pdf", 10, false],
    ["image/png", 10, false],
  ])("previews %s of %i bytes as text: %s", (media_type, byte_size, expected) => {
    expect(isTextPreviewCandidate({ media_type, byte_size })).toBe(expected);
  });

  it("lists an attachment of two messages once, with the first, newest first", () => {
    const shared = attachment("shared", "2025-03-02T10:00:00Z");
    const detail = {
      messages: [
        message("m1", [attachment("old", "2025-03-01T10:00:00Z"), shared]),
        message("m2", [shared, attachment("new", "2025-03-03T10:00:00Z")]),
      ],
    } as Pick<ConversationDetail, "messages">;
    expect(collectConversationAttachments(detail).map(({ attachment, messageId }) => [attachment.id, messageId])).toEqual([
      ["new", "m2"],
      ["shared", "m1"],
      ["old", "m1"],
    ]);
  });
});

describe("image zoom", () => {
  it.each([
    [0.05, 0.1],
    [0.1, 0.1],
    [1.5, 1.5],
    [4, 4],
    [9, 4],
  ])("clamps %f to %f", (scale, clamped) => {
    expect(clampImageZoom(scale)).toBe(clamped);
  });

  it.each([
    ["a large photo", { width: 1000, height: 450 }, { width: 4000, height: 3000 }, 0.15],
    ["a small icon, never enlarged", { width: 1000, height: 450 }, { width: 32, height: 32 }, 1],
    ["an unmeasured viewport", null, { width: 4000, height: 3000 }, 1],
    ["an image not yet loaded", { width: 1000, height: 450 }, null, 1],
  ])("fits %s", (_, viewport, natural, fit) => {
    expect(fitImageScale(viewport, natural)).toBeCloseTo(fit, 10);
  });

  it("zooms in from fit by a quarter and stops zooming out at a tenth", () => {
    const fit = fitImageScale({ width: 1000, height: 450 }, { width: 4000, height: 3000 });
    expect(zoomedIn(fit)).toBeCloseTo(0.1875, 10);
    let scale = fit;
    while (canZoomOut(scale)) scale = zoomedOut(scale);
    expect(scale).toBe(0.1);
    expect(canZoomOut(0.1)).toBe(false);
    expect(canZoomIn(4)).toBe(false);
    expect(zoomedIn(3.5)).toBe(4);
  });

  it.each([
    ["120 pixels down", 120, 0, 800, Math.exp(-0.2)],
    ["120 pixels up", -120, 0, 800, Math.exp(0.2)],
    ["3 lines down", 3, 1, 800, Math.exp(-0.096)],
    ["a page down, clamped", 1, 2, 800, Math.exp(-0.2)],
    ["a page up, clamped", -1, 2, 800, Math.exp(0.2)],
    ["10 pixels", 10, 0, 800, Math.exp(-0.02)],
  ])("turns a wheel of %s into its factor", (_, deltaY, deltaMode, height, factor) => {
    expect(wheelZoomFactor(deltaY, deltaMode, height)).toBeCloseTo(factor, 10);
  });

  it.each([
    // 4000 × 3000 at 0.5 overflows; pointer over image point (1440, 660).
    ["a scrolled image larger than the viewport", { width: 4000, height: 3000 }, 0.5, { left: 300, top: 120 }, 1, { x: 1440, y: 660 }, { left: 1020, top: 450 }],
    // 800 × 400 at 0.5 sits centred at (300, 125); at 2 it fills the viewport with no centring.
    ["a centred image that grows past the viewport", { width: 800, height: 400 }, 0.5, { left: 0, top: 0 }, 2, { x: 240, y: 170 }, { left: 60, top: 130 }],
    // 400 × 200 at 1 sits at (300, 125) and stays centred at 1.25, at (250, 100).
    ["an image that stays centred", { width: 400, height: 200 }, 1, { left: 0, top: 0 }, 1.25, { x: 120, y: 85 }, { left: -20, top: -3.75 }],
  ])("keeps the image point under the pointer for %s", (_, natural, from, scroll, to, imagePoint, expected) => {
    const viewport = { scrollLeft: scroll.left, scrollTop: scroll.top, clientWidth: 1000, clientHeight: 450 };
    const anchor = anchorAt(viewport, natural, from, 420, 210);
    expect(anchor.imageX).toBeCloseTo(imagePoint.x, 10);
    expect(anchor.imageY).toBeCloseTo(imagePoint.y, 10);
    const after = anchoredScroll(anchor, { width: 1000, height: 450 }, natural, to);
    expect(after.left).toBeCloseTo(expected.left, 10);
    expect(after.top).toBeCloseTo(expected.top, 10);
  });
});
