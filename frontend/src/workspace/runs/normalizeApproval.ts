// The approval that an approval event carries, in any of the three payload shapes the runtime has sent.
import type { Approval, ApprovalStatus } from "../../foundation/runtime";
import { isObject, type JsonObject } from "../../foundation/runtime/records/check";

const approvalStatuses: readonly string[] = ["pending", "approved", "rejected"] satisfies ApprovalStatus[];

const isStatus = (value: unknown): value is ApprovalStatus => typeof value === "string" && approvalStatuses.includes(value);
const isNonEmptyString = (value: unknown): value is string => typeof value === "string" && value !== "";
const isOptionalText = (value: unknown) => value === undefined || value === null || typeof value === "string";
const arrayOrEmpty = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

/** An event with the approval's fields at its top level, the full record optionally under `approval`. */
function flatApproval(payload: JsonObject, runId: string | null): Approval | null {
  const ownRunId = isNonEmptyString(payload.run_id) ? payload.run_id : runId;
  if (!ownRunId || !isStatus(payload.status)) return null;
  const nested = isObject(payload.approval) ? payload.approval : {};
  const tools = arrayOrEmpty(payload.tools);
  return {
    id: payload.approval_id as string,
    run_id: ownRunId,
    status: payload.status,
    action_kind: payload.action_kind as string,
    requested_at: typeof nested.requested_at === "string" ? nested.requested_at : new Date().toISOString(),
    decided_at: typeof nested.decided_at === "string" ? nested.decided_at : null,
    action_payload: isObject(nested.action_payload) ? nested.action_payload : { tools, tool_summaries: tools },
    decision: typeof payload.decision === "string" ? payload.decision : null,
  };
}

/** An event that carries only the stored record under `approval`. */
function wrappedApproval(record: JsonObject): Approval | null {
  const { id, run_id, status, action_kind, action_payload, requested_at, decision, decided_at } = record;
  if (typeof id !== "string" || typeof run_id !== "string" || !isStatus(status) || typeof action_kind !== "string") return null;
  if (!isObject(action_payload) || typeof requested_at !== "string") return null;
  if (!isOptionalText(decision) || !isOptionalText(decided_at)) return null;
  return {
    id,
    run_id,
    status,
    action_kind,
    action_payload,
    requested_at,
    decision: (decision as string | null | undefined) ?? null,
    decided_at: (decided_at as string | null | undefined) ?? null,
  };
}

/** The oldest form: an id and an action, with the decision on resolution. */
function legacyApproval(payload: JsonObject, runId: string | null, kind: string | null): Approval | null {
  if (!runId || !kind || typeof payload.approval_id !== "string" || typeof payload.action !== "string") return null;
  const now = new Date().toISOString();
  const base = { id: payload.approval_id, run_id: runId, action_kind: payload.action, action_payload: { tools: arrayOrEmpty(payload.tools) } };
  if (kind === "approval_required") return { ...base, status: "pending", requested_at: now, decision: null, decided_at: null };
  if (payload.decision !== "approve" && payload.decision !== "reject") return null;
  return {
    ...base,
    status: payload.decision === "approve" ? "approved" : "rejected",
    decision: payload.decision,
    requested_at: now,
    decided_at: now,
  };
}

/** The approval of an approval_required or approval_resolved payload, or null when it is none of the shapes. */
export function normalizeApproval(payload: unknown, runId: string | null, kind: string | null): Approval | null {
  if (!isObject(payload)) return null;
  if (typeof payload.approval_id === "string" && typeof payload.action_kind === "string") return flatApproval(payload, runId);
  if (isObject(payload.approval)) return wrappedApproval(payload.approval);
  return legacyApproval(payload, runId, kind);
}

/** The payload's approval when it belongs to the watched run; an approval of another run is as invalid as none. */
export function approvalOfRun(payload: unknown, runId: string, kind: string): Approval | null {
  const approval = normalizeApproval(payload, runId, kind);
  return approval?.run_id === runId ? approval : null;
}
