// Events and translators for the timeline's tests.
import { createI18nValue } from "../../../../foundation/i18n/i18nContext";
import type { CapabilitySummary, RunEvent, RunEventKind } from "../../../../foundation/runtime";

export const ev = (kind: RunEventKind, sequence: number | null, payload: Record<string, unknown> = {}): RunEvent => ({ kind, sequence, payload });

/** A tool event of call `id` named `name`; `fields` add to or override the payload. */
export const tool = (kind: "started" | "completed" | "failed", sequence: number | null, id: string | null, name: string, fields: Record<string, unknown> = {}) =>
  ev(`tool.${kind}`, sequence, { ...(id !== null ? { tool_call_id: id } : {}), tool: { name }, ...fields });

export const enT = createI18nValue("en-US", "system", () => {}).t;
export const zhT = createI18nValue("zh-CN", "system", () => {}).t;

export const capabilitySummary = (fields: Partial<CapabilitySummary>): CapabilitySummary => ({
  version: "1",
  snapshot_version: null,
  tool_runtime_version: null,
  model_id: null,
  snapshot_revision: null,
  model_context_window: null,
  execution_backend: null,
  model_capability_source: null,
  permission_preset: null,
  approval_required: false,
  tool_permissions: [],
  ...fields,
});
