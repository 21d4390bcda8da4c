// Whether a token of text names a web address or a file path, and which value opening it uses.
import { gitReferenceWords, referenceExtensions, referenceRootNames, referenceWordPairs } from "./referenceTables";

export type ReferenceKind = "url" | "path";

export interface Reference {
  kind: ReferenceKind;
  value: string;
}

const trailingPunctuation = new Set([...".,;!?，。；！？、"]);
const bracketPairs = [
  ["(", ")"],
  ["[", "]"],
  ["{", "}"],
] as const;

/**
 * A token of running text longer than this is plain text: no path or address written out in prose is that
 * long. A target that its place marks as one (a signed download link, say) is taken at any length.
 */
export const maxReferenceLength = 2048;

/** The text without its trailing run of the characters `strip` accepts. */
function withoutTrailing(text: string, strip: (character: string) => boolean): string {
  let end = text.length;
  while (end > 0 && strip(text[end - 1]!)) end--;
  return text.slice(0, end);
}

function count(text: string, character: string): number {
  return text.split(character).length - 1;
}

/** Drops trailing punctuation, then closing brackets that close nothing inside the token. */
export function trimReferenceToken(token: string): string {
  const text = withoutTrailing(token, (character) => trailingPunctuation.has(character));
  // How many more closing than opening characters of each pair remain.
  const surplus = bracketPairs.map(([open, close]) => ({ close, count: count(text, close) - count(text, open) }));
  let end = text.length;
  let changed = true;
  while (changed && end > 0) {
    changed = false;
    for (const pair of surplus) {
      if (end > 0 && text[end - 1] === pair.close && pair.count > 0) {
        end--;
        pair.count--;
        changed = true;
      }
    }
  }
  return text.slice(0, end);
}

const lineAnchorSuffix = /#L\d+(?:C\d+)?$/i;
const lineColumnSuffix = /:\d+(?::\d+)?$/;
const mediaType = /^(?:application|audio|font|image|message|model|multipart|text|video)\/[a-z0-9!#$&^_.+-]+$/i;
const date = /^\d{1,4}[/-]\d{1,2}(?:[/-]\d{1,4})?$/;
const shortPair = /^[a-z0-9]{1,2}[\\/][a-z0-9]{1,2}$/i;
const urlScheme = /^[a-z][a-z0-9+.-]*:\/\//i;
const domainLike = /^(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,24}$/i;
const driveRoot = /^[a-z]:[\\/]/i;
const relativeStart = /^(?:~|\.\.?)[\\/]/;
const separators = /[\\/]+/;

const isSeparator = (character: string) => character === "/" || character === "\\";

function segmentsOf(text: string): string[] {
  return withoutTrailing(text, isSeparator)
    .replace(/^[\\/]+/, "")
    .split(separators)
    .filter((segment) => segment !== "" && segment !== "." && segment !== "~");
}

/** The known extension of the text's last segment: ".env" counts as an extension of its own. */
function knownExtension(text: string): string | null {
  const last = text.split(separators).filter(Boolean).at(-1) ?? "";
  let extension: string | null = null;
  if (last.startsWith(".") && !last.includes(".", 1)) extension = last.slice(1);
  else if (last.indexOf(".", 1) > 0) extension = last.slice(last.lastIndexOf(".") + 1);
  extension = extension?.toLowerCase() ?? null;
  return extension !== null && referenceExtensions.has(extension) ? extension : null;
}

function isWordPair(text: string): boolean {
  const bare = withoutTrailing(text, isSeparator);
  return referenceWordPairs.has(bare.toLowerCase()) || shortPair.test(bare);
}

function isAbsoluteLike(text: string, segments: readonly string[]): boolean {
  if (driveRoot.test(text) || relativeStart.test(text)) return true;
  return text.startsWith("/") && referenceRootNames.has((segments[0] ?? "").toLowerCase());
}

/** Whether a token without line suffix reads as a file path; `explicit` admits bare two-segment paths. */
export function isPathReference(text: string, explicit: boolean): boolean {
  if (!text || mediaType.test(text) || date.test(text) || isWordPair(text) || urlScheme.test(text)) return false;
  const segments = segmentsOf(text);
  const first = segments[0] ?? "";
  if (first.startsWith("@") || gitReferenceWords.has(first.toLowerCase())) return false;
  if (!knownExtension(first) && domainLike.test(first)) return false;
  if (knownExtension(text)) return true;
  if (!/[\\/]/.test(text)) return false;
  if (isAbsoluteLike(text, segments)) return true;
  if (/[\\/]$/.test(text) && segments.length >= 2) return true;
  return explicit && segments.length >= 2;
}

/** `explicit` marks a token that its place names as a target: a link target, a code span, an image source. */
export function detectReference(token: string, explicit = false): Reference | null {
  const trimmed = token.trim();
  if (!explicit && trimmed.length > maxReferenceLength) return null;
  const cleaned = trimReferenceToken(trimmed);
  if (!cleaned || cleaned.startsWith("#")) return null;
  if (/^https?:\/\//i.test(cleaned)) {
    let url: URL;
    try {
      url = new URL(cleaned);
    } catch {
      return null;
    }
    return url.protocol === "http:" || url.protocol === "https:" ? { kind: "url", value: url.href } : null;
  }
  const path = cleaned.replace(lineAnchorSuffix, "").replace(lineColumnSuffix, "");
  return isPathReference(path, explicit) ? { kind: "path", value: path } : null;
}
