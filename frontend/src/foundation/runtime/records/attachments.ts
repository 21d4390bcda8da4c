// Attachment: one reader per source, since each source settles kind and dimensions its own way.
import { expectNonEmptyString, expectNumber, expectObject, type JsonObject } from "./check";

export type AttachmentKind = "image" | "file" | "audio" | "video";

export interface Attachment {
  id: string;
  original_name: string;
  media_type: string;
  byte_size: number;
  created_at: string;
  kind: AttachmentKind;
  width: number | null;
  height: number | null;
}

type AttachmentBase = Omit<Attachment, "kind" | "width" | "height">;

function readBase(value: unknown, label: string): { object: JsonObject; base: AttachmentBase } {
  const object = expectObject(value, label);
  return {
    object,
    base: {
      id: expectNonEmptyString(object, "id", label),
      original_name: expectNonEmptyString(object, "original_name", label),
      media_type: expectNonEmptyString(object, "media_type", label),
      byte_size: expectNumber(object, "byte_size", label),
      created_at: expectNonEmptyString(object, "created_at", label),
    },
  };
}

function numberOrNull(value: unknown): number | null {
  return typeof value === "number" ? value : null;
}

function isMedia(kind: unknown): kind is "audio" | "video" {
  return kind === "audio" || kind === "video";
}

/** An attachment listed in a message. */
export function readMessageAttachment(value: unknown, label: string): Attachment {
  const { object, base } = readBase(value, label);
  const kind: AttachmentKind = isMedia(object.kind)
    ? object.kind
    : object.kind === "file" || !base.media_type.startsWith("image/")
      ? "file"
      : "image";
  return { ...base, kind, width: numberOrNull(object.width), height: numberOrNull(object.height) };
}

export function readImageUploadAttachment(value: unknown, label = "image attachment response"): Attachment {
  const { object, base } = readBase(value, label);
  const kind: AttachmentKind = isMedia(object.kind) || object.kind === "file" ? object.kind : "image";
  return { ...base, kind, width: numberOrNull(object.width), height: numberOrNull(object.height) };
}

export function readFileUploadAttachment(value: unknown, label = "file attachment response"): Attachment {
  const { object, base } = readBase(value, label);
  return { ...base, kind: isMedia(object.kind) ? object.kind : "file", width: null, height: null };
}

export function readProjectImageAttachment(value: unknown, label = "project image attachment response"): Attachment {
  const { object, base } = readBase(value, label);
  return { ...base, kind: "image", width: expectNumber(object, "width", label), height: expectNumber(object, "height", label) };
}
