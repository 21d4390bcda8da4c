// Which attachments the preview shows as text: readable types, small enough to fetch whole.
import type { Attachment } from "../../../foundation/runtime";
import { mediaTypeEssence } from "./mediaTypeEssence";

export const textPreviewMediaTypes: ReadonlySet<string> = new Set([
  "text/plain",
  "text/markdown",
  "text/csv",
  "text/html",
  "application/json",
]);

export const textPreviewByteLimit = 2_097_152;

export function isTextPreviewCandidate(attachment: Pick<Attachment, "media_type" | "byte_size">): boolean {
  return textPreviewMediaTypes.has(mediaTypeEssence(attachment.media_type)) && attachment.byte_size <= textPreviewByteLimit;
}
