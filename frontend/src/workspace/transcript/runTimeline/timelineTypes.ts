// The shapes the run timeline derives from a run's events.
import type { I18nContextValue } from "../../../foundation/i18n/i18nContext";
import type { RunEvent } from "../../../foundation/runtime";

export type Translate = I18nContextValue["t"];

/** Where an event or a call without a sequence sorts: after everything that has one. */
export const unsequenced = Number.MAX_SAFE_INTEGER;

export type ToolDetail =
  | { kind: "write"; path: string; added: string[]; added_lines: number; truncated: boolean }
  | { kind: "edit"; path: string; removed: string[]; added: string[]; truncated: boolean }
  | { kind: "read"; path: string; preview?: string[]; lines?: number; truncated: boolean }
  | { kind: "shell"; output_lines: number | null; exit_code: number | null }
  | { kind: "search"; pattern: string | null; matches: number | null };

export type ToolStatus = "running" | "completed" | "failed";

export interface ToolRow {
  callId: string;
  seq: number;
  name: string | null;
  detail: ToolDetail | null;
  agent: string | null;
  status: ToolStatus;
  durationMs: number | null;
  inputSummary: string | null;
  error: string | null;
  depth: number;
  parent: string | null;
}

export type LineSign = "+" | "-" | " ";

export interface RowParts {
  path: string | null;
  meta: string;
  truncated: boolean;
  lines: { sign: LineSign; line: string }[];
}

export interface ReasoningBlock {
  seq: number;
  key: string;
  text: string;
}

export type TimelineItem = { seq: number; key: string } & (
  | { row: ToolRow; event?: undefined; reasoning?: undefined }
  | { event: RunEvent; row?: undefined; reasoning?: undefined }
  | { reasoning: ReasoningBlock; row?: undefined; event?: undefined }
);
