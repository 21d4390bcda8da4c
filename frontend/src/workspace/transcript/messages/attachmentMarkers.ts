// The runtime's markers of image attachments inside message text, which the text never shows.
import { PRODUCT_CONFIG } from "../../../foundation/productConfig";
import { escapeForPattern } from "./escapeForPattern";

const markerPrefixes = [PRODUCT_CONFIG.runtime.attachmentMarkerPrefix, PRODUCT_CONFIG.migration.legacyAttachmentMarkerPrefix];

export const attachmentMarkerPattern = new RegExp(
  String.raw`\[\[(?:${markerPrefixes.map(escapeForPattern).join("|")}):[0-9a-f-]{36}\]\]`,
  "gi",
);

export function stripAttachmentMarkers(text: string): string {
  return text.replace(attachmentMarkerPattern, "").trim();
}
