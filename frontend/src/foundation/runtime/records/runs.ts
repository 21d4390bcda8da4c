// Run with its capability summary, and Approval.
import {
  expectBoolean,
  expectEnum,
  expectNonEmptyString,
  expectNumber,
  expectObject,
  type JsonObject,
  optionalArray,
  optionalEnum,
  optionalNumber,
  optionalRecord,
  optionalString,
} from "./check";

const PERMISSION_DECISIONS = ["allow", "interrupt", "deny"] as const;
export type PermissionDecision = (typeof PERMISSION_DECISIONS)[number];
export type ExecutionBackend = "filesystem" | "local_shell";
export type PermissionPreset = "controlled" | "full_access";

export interface ToolPermission {
  id: string;
  decision: PermissionDecision;
}

export interface CapabilitySummary {
  version: string;
  snapshot_version: string | null;
  tool_runtime_version: string | null;
  model_id: string | null;
  snapshot_revision: number | null;
  model_context_window: number | null;
  execution_backend: ExecutionBackend | null;
  model_capability_source: "unknown" | "provider" | "manual" | null;
  permission_preset: PermissionPreset | null;
  approval_required: boolean;
  tool_permissions: ToolPermission[];
}

export interface Run {
  id: string;
  trigger_message_id: string;
  status: string;
  sequence: number;
  error_code: string | null;
  error_message: string | null;
  started_at: string | null;
  finished_at: string | null;
  capability_summary: CapabilitySummary | null;
  side_effect_event_count: number;
}

export type ApprovalStatus = "pending" | "approved" | "rejected";

export interface Approval {
  status: ApprovalStatus;
  id: string;
  run_id: string;
  action_kind: string;
  requested_at: string;
  action_payload: JsonObject;
  decision: string | null;
  decided_at: string | null;
}

function readToolPermission(value: unknown, label: string): ToolPermission {
  const object = expectObject(value, label);
  return { id: expectNonEmptyString(object, "id", label), decision: expectEnum(object, "decision", PERMISSION_DECISIONS, label) };
}

export function readCapabilitySummary(value: unknown, label: string): CapabilitySummary {
  const object = expectObject(value, label);
  return {
    version: expectNonEmptyString(object, "version", label),
    snapshot_version: optionalString(object, "snapshot_version", label),
    tool_runtime_version: optionalString(object, "tool_runtime_version", label),
    model_id: optionalString(object, "model_id", label),
    snapshot_revision: optionalNumber(object, "snapshot_revision", label),
    model_context_window: optionalNumber(object, "model_context_window", label),
    execution_backend: optionalEnum(object, "execution_backend", ["filesystem", "local_shell"] as const, label),
    model_capability_source: optionalEnum(object, "model_capability_source", ["unknown", "provider", "manual"] as const, label),
    permission_preset: optionalEnum(object, "permission_preset", ["controlled", "full_access"] as const, label),
    approval_required: expectBoolean(object, "approval_required", label),
    tool_permissions: optionalArray(object.tool_permissions, `${label} tool_permissions`, readToolPermission),
  };
}

export function readRun(value: unknown, label = "run response"): Run {
  const object = expectObject(value, label);
  return {
    id: expectNonEmptyString(object, "id", label),
    trigger_message_id: expectNonEmptyString(object, "trigger_message_id", label),
    status: expectNonEmptyString(object, "status", label),
    sequence: expectNumber(object, "sequence", label),
    error_code: optionalString(object, "error_code", label),
    error_message: optionalString(object, "error_message", label),
    started_at: optionalString(object, "started_at", label),
    finished_at: optionalString(object, "finished_at", label),
    capability_summary: optionalRecord(object.capability_summary, `${label} capability_summary`, readCapabilitySummary),
    side_effect_event_count: optionalNumber(object, "side_effect_event_count", label) ?? 0,
  };
}

export function readApproval(value: unknown, label = "approval response"): Approval {
  const object = expectObject(value, label);
  return {
    status: expectEnum(object, "status", ["pending", "approved", "rejected"] as const, label),
    id: expectNonEmptyString(object, "id", label),
    run_id: expectNonEmptyString(object, "run_id", label),
    action_kind: expectNonEmptyString(object, "action_kind", label),
    requested_at: expectNonEmptyString(object, "requested_at", label),
    action_payload: expectObject(object.action_payload, label),
    decision: optionalString(object, "decision", label),
    decided_at: optionalString(object, "decided_at", label),
  };
}
