// The file types the agent can read, so a message can say whether it will see the file.
import { mediaTypeEssence } from "./mediaTypeEssence";

export const aiReadableMediaTypes: ReadonlySet<string> = new Set([
  "text/plain",
  "text/markdown",
  "text/csv",
  "application/json",
  "text/html",
  "application/pdf",
  "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  "application/vnd.openxmlformats-officedocument.presentationml.presentation",
]);

export const isAiReadable = (mediaType: string): boolean => aiReadableMediaTypes.has(mediaTypeEssence(mediaType));
