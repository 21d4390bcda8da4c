// Which of the files the user picked or pasted may join the next message, and what to tell about the rest.
import type { I18nContextValue } from "../../foundation/i18n/i18nContext";
import type { Attachment } from "../../foundation/runtime";

const MiB = 1024 * 1024;

export const imageAttachmentTypes: readonly string[] = ["image/png", "image/jpeg", "image/webp"];
export const documentAttachmentExtensions: readonly string[] = [".txt", ".md", ".csv", ".json", ".html", ".htm", ".pdf", ".docx", ".xlsx", ".pptx"];
export const videoAttachmentExtensions: readonly string[] = [".avi", ".mkv", ".mov", ".mp4", ".mpeg", ".mpg", ".webm"];
export const mediaAttachmentExtensions: readonly string[] = [
  ".aac", ".flac", ".m4a", ".mp3", ".oga", ".ogg", ".opus", ".wav", ".weba",
  ...videoAttachmentExtensions,
];
export const maxImageBytes = 20 * MiB;
export const maxFileBytes = 100 * MiB;
export const maxVideoBytes = 500 * MiB;
export const maxAttachmentsPerMessage = 8;
export const maxMessageAttachmentBytes = 500 * MiB;

/** What the intake reads of a file; a browser `File` is one. */
export interface IntakeFile {
  name: string;
  type: string;
  size: number;
}

/** The lower-cased text from the last "." on, or "" for a name without one. */
function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot === -1 ? "" : name.slice(dot).toLowerCase();
}

/** The size limit of a file that is not an image, by its extension. */
export function fileAttachmentLimit(name: string): number {
  return videoAttachmentExtensions.includes(extensionOf(name)) ? maxVideoBytes : maxFileBytes;
}

type Translate = I18nContextValue["t"];

export function attachmentNameList(files: readonly IntakeFile[], t: Translate): string {
  return files.map((file) => file.name || t("chat.unnamedFile")).join(", ");
}

export interface IntakeCandidate<F extends IntakeFile> {
  file: F;
  /** Uploaded as an image rather than as a file. */
  image: boolean;
}

export interface IntakePlan<F extends IntakeFile> {
  /** In the order they are uploaded and their records appended. */
  taken: IntakeCandidate<F>[];
  /** The reasons for what was left out, joined by one space; "" when there are none. */
  messages: string;
}

export function planAttachmentIntake<F extends IntakeFile>(
  files: readonly F[],
  pending: readonly Attachment[],
  t: Translate,
): IntakePlan<F> {
  const unsupportedImages: F[] = [];
  const unsupportedFiles: F[] = [];
  const largeImages: F[] = [];
  const largeFiles: F[] = [];
  const images: IntakeCandidate<F>[] = [];
  const others: IntakeCandidate<F>[] = [];
  let hasMedia = false;
  for (const file of files) {
    if (file.type.startsWith("image/")) {
      if (!imageAttachmentTypes.includes(file.type)) unsupportedImages.push(file);
      else if (file.size > maxImageBytes) largeImages.push(file);
      else images.push({ file, image: true });
      continue;
    }
    const extension = extensionOf(file.name);
    const media = mediaAttachmentExtensions.includes(extension);
    if (!media && !documentAttachmentExtensions.includes(extension)) {
      unsupportedFiles.push(file);
      continue;
    }
    // Counted before the size check: an oversized video still forbids company.
    hasMedia ||= media;
    if (file.size > fileAttachmentLimit(file.name)) largeFiles.push(file);
    else others.push({ file, image: false });
  }

  const candidates = [...images, ...others];
  const freeSlots = Math.max(0, maxAttachmentsPerMessage - pending.length);
  const mediaPending = pending.some((attachment) => attachment.kind === "audio" || attachment.kind === "video");
  const mediaAlone = (hasMedia || mediaPending) && candidates.length + pending.length > 1;
  const taken: IntakeCandidate<F>[] = [];
  let skippedForSize = false;
  if (!mediaAlone) {
    let total = pending.reduce((sum, attachment) => sum + attachment.byte_size, 0);
    for (const candidate of candidates) {
      if (taken.length >= freeSlots) break;
      if (total + candidate.file.size > maxMessageAttachmentBytes) {
        skippedForSize = true;
        continue;
      }
      total += candidate.file.size;
      taken.push(candidate);
    }
  }

  const messages: string[] = [];
  const names = (list: readonly F[]) => ({ names: attachmentNameList(list, t) });
  if (unsupportedImages.length > 0) messages.push(t("chat.unsupportedImage", names(unsupportedImages)));
  if (unsupportedFiles.length > 0) messages.push(t("chat.unsupportedAttachment", names(unsupportedFiles)));
  if (largeImages.length > 0) messages.push(t("chat.imageTooLarge", names(largeImages)));
  if (largeFiles.length > 0) messages.push(t("chat.attachmentTooLarge", names(largeFiles)));
  if (mediaAlone) messages.push(t("chat.singleMediaAttachment"));
  if (candidates.length > freeSlots) messages.push(t("chat.attachmentLimit"));
  // Only a real skip: under the media-alone refusal nothing was weighed, so the total is not the reason.
  if (skippedForSize) messages.push(t("chat.attachmentMessageLimit"));
  return { taken, messages: messages.join(" ") };
}

/** The error line after a removal that may have lifted the media-alone refusal. */
export function withoutSingleMediaMessage(line: string | null, t: Translate): string | null {
  if (line === null) return null;
  const rest = line.replace(t("chat.singleMediaAttachment"), "").trim();
  return rest === "" ? null : rest;
}
