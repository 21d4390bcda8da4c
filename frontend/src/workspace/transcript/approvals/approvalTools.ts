// Reading an approval's action payload: the tools it asks for, each with a short summary and its details.
// The run timeline uses the same reading for the tool label of its approval notes.
import { isObject, type JsonObject } from "../../../foundation/runtime/records/check";

export interface ToolDetail {
  label: string;
  value: string;
}

/** The arguments shown when an entry has no usable details, in this order. */
export const approvalArgumentLabels: readonly (readonly [key: string, label: string])[] = [
  ["file_path", "path"],
  ["path", "path"],
  ["pattern", "pattern"],
  ["glob", "glob"],
  ["offset", "offset"],
  ["limit", "limit"],
  ["command", "command"],
];

const maxValueLength = 120;

/** The whole value as text, trimmed; null when there is nothing to show. */
export function approvalFullValueText(value: unknown): string | null {
  const text = typeof value === "string" ? value.trim() : typeof value === "number" || typeof value === "boolean" ? String(value) : "";
  return text === "" ? null : text;
}

/** A detail value as shown in a label: at most 120 characters. */
export function approvalValueText(value: unknown): string | null {
  const text = approvalFullValueText(value);
  return text !== null && text.length > maxValueLength ? `${text.slice(0, maxValueLength - 3)}...` : text;
}

/** The tool entries of an action payload, with the reviewed details in place of their own. */
export function approvalToolEntries(payload: unknown): unknown[] {
  if (!isObject(payload)) return [];
  const { tool_summaries, tools, tool, review_summaries } = payload;
  const entries: unknown[] =
    Array.isArray(tool_summaries) && tool_summaries.length > 0
      ? tool_summaries
      : Array.isArray(tools)
        ? tools
        : tool !== undefined && tool !== null
          ? [tool]
          : [];
  if (!Array.isArray(review_summaries)) return entries;
  const reviewed = new Map<number, unknown[]>();
  for (const item of review_summaries) {
    if (isObject(item) && typeof item.index === "number" && Array.isArray(item.details)) reviewed.set(item.index, item.details);
  }
  return entries.map((entry, position) => {
    if (!isObject(entry)) return entry;
    const details = reviewed.get(typeof entry.index === "number" ? entry.index : position + 1);
    return details ? { ...entry, details } : entry;
  });
}

const nonBlank = (value: unknown): string | null => (typeof value === "string" && value.trim() !== "" ? value.trim() : null);

export function toolEntryName(entry: unknown, fallback: string): string {
  return (isObject(entry) && nonBlank(entry.name)) || fallback;
}

function listedDetails(entry: JsonObject): ToolDetail[] {
  if (!Array.isArray(entry.details)) return [];
  return entry.details.flatMap((item) => {
    if (!isObject(item) || typeof item.label !== "string" || typeof item.value !== "string") return [];
    const label = item.label.trim();
    const value = item.value.trim();
    return label && value ? [{ label, value }] : [];
  });
}

function argumentDetails(entry: JsonObject, valueText: (value: unknown) => string | null): ToolDetail[] {
  const args = isObject(entry.args) ? entry.args : {};
  const used = new Set<string>();
  const details: ToolDetail[] = [];
  for (const [key, label] of approvalArgumentLabels) {
    if (!(key in args)) continue;
    const value = valueText(args[key]);
    if (value === null) continue;
    const shown = used.has(label) ? key : label;
    used.add(shown);
    details.push({ label: shown, value });
  }
  return details;
}

/** The entry's own details when it has usable ones, else its known arguments. */
export function toolEntryDetails(entry: unknown): ToolDetail[] {
  if (!isObject(entry)) return [];
  const listed = listedDetails(entry);
  return listed.length > 0 ? listed : argumentDetails(entry, approvalValueText);
}

/** As `toolEntryDetails`, but arguments keep their whole text: what the user approves must be seen whole. */
export function toolEntryFullDetails(entry: unknown): ToolDetail[] {
  if (!isObject(entry)) return [];
  const listed = listedDetails(entry);
  return listed.length > 0 ? listed : argumentDetails(entry, approvalFullValueText);
}

export function toolEntrySummary(entry: unknown, fallback: string): string {
  const summary = isObject(entry) ? nonBlank(entry.summary) : null;
  if (summary) return summary;
  return [toolEntryName(entry, fallback), ...toolEntryDetails(entry).map(({ label, value }) => `${label}=${value}`)].join(" ");
}

export function approvalToolSummary(entries: readonly unknown[], fallback: string): string {
  const summaries = entries.map((entry) => toolEntrySummary(entry, fallback)).filter((summary) => summary !== "");
  return summaries.length > 0 ? summaries.join(", ") : fallback;
}
