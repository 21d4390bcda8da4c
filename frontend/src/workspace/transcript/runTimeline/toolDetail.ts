// The result detail of a tool event, in one of the five shapes the timeline draws.
import { isObject, type JsonObject } from "../../../foundation/runtime/records/check";
import type { ToolDetail } from "./timelineTypes";

const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
const numberOr = <T>(value: unknown, fallback: T): number | T => (typeof value === "number" ? value : fallback);
const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);

// Held events keep their payloads, so a payload parsed once keeps its detail object and the rows built
// from it can be compared by identity.
const parsed = new WeakMap<JsonObject, ToolDetail | null>();

export function cachedToolDetail(payload: JsonObject): ToolDetail | null {
  if (!parsed.has(payload)) parsed.set(payload, parseToolDetail(payload));
  return parsed.get(payload) ?? null;
}

export function parseToolDetail(payload: JsonObject): ToolDetail | null {
  const detail = payload.detail;
  if (!isObject(detail)) return null;
  const path = detail.path;
  const truncated = detail.truncated === true;
  switch (detail.kind) {
    case "write":
      if (typeof path !== "string" || !Array.isArray(detail.added)) return null;
      return { kind: "write", path, added: texts(detail.added), added_lines: numberOr(detail.added_lines, 0), truncated };
    case "edit":
      if (typeof path !== "string") return null;
      return { kind: "edit", path, removed: texts(detail.removed), added: texts(detail.added), truncated };
    case "read": {
      if (typeof path !== "string") return null;
      const read: ToolDetail = { kind: "read", path, truncated };
      if (Array.isArray(detail.preview)) read.preview = texts(detail.preview);
      if (typeof detail.lines === "number") read.lines = detail.lines;
      return read;
    }
    case "shell":
      return { kind: "shell", output_lines: numberOr(detail.output_lines, null), exit_code: numberOr(detail.exit_code, null) };
    case "search":
      return { kind: "search", pattern: textOrNull(detail.pattern), matches: numberOr(detail.matches, null) };
    default:
      return null;
  }
}
