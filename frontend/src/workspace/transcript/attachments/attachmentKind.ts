// What kind of attachment a record is, for records that do not say.
import type { AttachmentKind } from "../../../foundation/runtime";

export function kindOfMediaType(mediaType: string): AttachmentKind {
  if (mediaType.startsWith("image/")) return "image";
  if (mediaType.startsWith("audio/")) return "audio";
  if (mediaType.startsWith("video/")) return "video";
  return "file";
}

export function attachmentKind(attachment: { kind?: AttachmentKind | null; media_type: string }): AttachmentKind {
  return attachment.kind ?? kindOfMediaType(attachment.media_type);
}
