// The replies of a conversation's IM panel: discovered endpoints, recipients, binding actions, deliveries.
import {
  expectArray,
  expectBoolean,
  expectEnum,
  expectNonEmptyString,
  expectNumber,
  expectObject,
  failInvalid,
  optionalString,
} from "./check";
import {
  type ImBinding,
  type ImBindingSnapshot,
  type ImEndpoint,
  readImBinding,
  readImBindingSnapshot,
  readImEndpoint,
} from "./imBindings";
import { IM_SUBJECT_TYPES, type ImSubjectType } from "./messages";

export interface ImDiscoveredEndpoint {
  endpoint_key: string;
  endpoint: ImEndpoint;
  binding: ImBinding | null;
  binding_conversation_title: string | null;
  join_error: string | null;
}

export interface ImEndpointDiscovery {
  endpoints: ImDiscoveredEndpoint[];
}

export interface ImRecipient {
  subject_type: ImSubjectType;
  subject_id: string;
  display_name: string;
  description: string | null;
  email: string | null;
  department_ids: string[];
}

export interface ImRecipients {
  provider: "feishu";
  channel_id: string;
  recipients: ImRecipient[];
}

export interface ImProactiveBind {
  binding: ImBinding;
  endpoint: ImEndpoint;
  transferred: boolean;
  previous_conversation_id: string | null;
}

export type ImJoinStatus = "delivered" | "failed" | "skipped_unbound";

export interface ImEndpointAction {
  join_status: ImJoinStatus | "already_active";
  snapshot: ImBindingSnapshot;
  error: string | null;
}

export interface ImJoinRetry {
  join_status: ImJoinStatus;
  endpoint_key: string;
  error: string | null;
}

export interface ImUnbind {
  removed: number;
  snapshot: ImBindingSnapshot;
}

export interface ImDelivery {
  status: "pending" | "delivered" | "failed" | "skipped_unbound";
  conversation_id: string;
  endpoint_key: string;
  kind: string;
  created_at: string;
  generation: number;
  error: string | null;
}

function readDiscoveredEndpoint(value: unknown, label: string): ImDiscoveredEndpoint {
  const object = expectObject(value, label);
  const endpointKey = expectNonEmptyString(object, "endpoint_key", label);
  const endpoint = readImEndpoint(object.endpoint, `${label} endpoint`);
  if (object.binding === undefined) failInvalid(label);
  return {
    endpoint_key: endpointKey,
    endpoint,
    binding: object.binding === null ? null : readImBinding(object.binding, `${label} binding`),
    binding_conversation_title: optionalString(object, "binding_conversation_title", label),
    join_error: optionalString(object, "join_error", label),
  };
}

export function readImEndpointDiscovery(value: unknown, label = "IM endpoint discovery response"): ImEndpointDiscovery {
  const object = expectObject(value, label);
  return { endpoints: expectArray(object.endpoints, `${label} endpoints`, readDiscoveredEndpoint) };
}

function readRecipient(value: unknown, label: string): ImRecipient {
  const object = expectObject(value, label);
  const departmentLabel = `${label} department_id`;
  return {
    subject_type: expectEnum(object, "subject_type", IM_SUBJECT_TYPES, label),
    subject_id: expectNonEmptyString(object, "subject_id", label),
    display_name: expectNonEmptyString(object, "display_name", label),
    description: optionalString(object, "description", label),
    email: optionalString(object, "email", label),
    department_ids: expectArray(object.department_ids, `${label} department_ids`, (item) =>
      typeof item === "string" && item !== "" ? item : failInvalid(departmentLabel),
    ),
  };
}

export function readImRecipients(value: unknown, label = "IM proactive recipients response"): ImRecipients {
  const object = expectObject(value, label);
  return {
    provider: expectEnum(object, "provider", ["feishu"] as const, label),
    channel_id: expectNonEmptyString(object, "channel_id", label),
    recipients: expectArray(object.recipients, "IM proactive recipients", readRecipient),
  };
}

export function readImProactiveBind(value: unknown, label = "IM proactive bind response"): ImProactiveBind {
  const object = expectObject(value, label);
  return {
    binding: readImBinding(object.binding, `${label} binding`),
    endpoint: readImEndpoint(object.endpoint, `${label} endpoint`),
    transferred: expectBoolean(object, "transferred", label),
    previous_conversation_id: optionalString(object, "previous_conversation_id", label),
  };
}

export function readImEndpointAction(value: unknown, label = "IM endpoint action response"): ImEndpointAction {
  const object = expectObject(value, label);
  return {
    join_status: expectEnum(object, "join_status", ["delivered", "failed", "skipped_unbound", "already_active"] as const, label),
    snapshot: readImBindingSnapshot(object.snapshot, "IM endpoint action snapshot"),
    error: optionalString(object, "error", label),
  };
}

export function readImJoinRetry(value: unknown, label = "IM join retry response"): ImJoinRetry {
  const object = expectObject(value, label);
  return {
    join_status: expectEnum(object, "join_status", ["delivered", "failed", "skipped_unbound"] as const, label),
    endpoint_key: expectNonEmptyString(object, "endpoint_key", label),
    error: optionalString(object, "error", label),
  };
}

export function readImUnbind(value: unknown, label = "IM unbind response"): ImUnbind {
  const object = expectObject(value, label);
  return {
    removed: expectNumber(object, "removed", label),
    snapshot: readImBindingSnapshot(object.snapshot, "IM unbind snapshot"),
  };
}

function readDelivery(value: unknown, label: string): ImDelivery {
  const object = expectObject(value, label);
  return {
    status: expectEnum(object, "status", ["pending", "delivered", "failed", "skipped_unbound"] as const, label),
    conversation_id: expectNonEmptyString(object, "conversation_id", label),
    endpoint_key: expectNonEmptyString(object, "endpoint_key", label),
    kind: expectNonEmptyString(object, "kind", label),
    created_at: expectNonEmptyString(object, "created_at", label),
    generation: expectNumber(object, "generation", label),
    error: optionalString(object, "error", label),
  };
}

export function readImDeliveries(value: unknown, label = "IM delivery response"): { deliveries: ImDelivery[] } {
  const object = expectObject(value, label);
  return { deliveries: expectArray(object.deliveries, `${label} deliveries`, readDelivery) };
}
