// IM endpoints and the bindings of conversations to them, as snapshots and as status events.
import {
  expectArray,
  expectEnum,
  expectNonEmptyString,
  expectNumber,
  expectObject,
  failInvalid,
  optionalString,
} from "./check";
import { IM_PROVIDERS, IM_SUBJECT_TYPES, type ImProvider, type ImSubjectType } from "./messages";

export interface ImEndpoint {
  provider: ImProvider;
  subject_type: ImSubjectType;
  channel_id: string;
  subject_id: string;
  channel_name: string | null;
  display_name: string | null;
}

export interface ImBinding {
  conversation_id: string;
  endpoint: ImEndpoint;
  state: "joining" | "active";
  generation: number;
  bound_at: string;
}

export interface ImBindingSnapshot {
  conversation_id: string;
  bindings: ImBinding[];
  revision: number;
}

export interface ImStatusEvent {
  kind: "im.bindings.changed";
  sequence: number;
  instance_id: string;
  conversation_id: string;
  snapshot: ImBindingSnapshot;
}

/** enumLabel names the record that a provider or subject type outside its list is reported against. */
export function readImEndpoint(value: unknown, label: string, enumLabel = label): ImEndpoint {
  const object = expectObject(value, label);
  return {
    provider: expectEnum(object, "provider", IM_PROVIDERS, label, enumLabel),
    subject_type: expectEnum(object, "subject_type", IM_SUBJECT_TYPES, label, enumLabel),
    channel_id: expectNonEmptyString(object, "channel_id", label),
    subject_id: expectNonEmptyString(object, "subject_id", label),
    channel_name: optionalString(object, "channel_name", label),
    display_name: optionalString(object, "display_name", label),
  };
}

/** A binding of a snapshot; without a snapshot conversation it stands alone and answers for itself. */
export function readImBinding(value: unknown, label: string, snapshotConversationId: string | null = null): ImBinding {
  const object = expectObject(value, label);
  const conversationId = expectNonEmptyString(object, "conversation_id", label);
  if (snapshotConversationId !== null && conversationId !== snapshotConversationId) failInvalid(label);
  return {
    conversation_id: conversationId,
    endpoint: readImEndpoint(object.endpoint, `${label} endpoint`, label),
    state: expectEnum(object, "state", ["joining", "active"] as const, label),
    generation: expectNumber(object, "generation", label),
    bound_at: expectNonEmptyString(object, "bound_at", label),
  };
}

export function readImBindingSnapshot(value: unknown, label = "IM bindings response"): ImBindingSnapshot {
  const object = expectObject(value, label);
  const conversationId = expectNonEmptyString(object, "conversation_id", label);
  return {
    conversation_id: conversationId,
    bindings: expectArray(object.bindings, `${label} bindings`, (item, itemLabel) =>
      readImBinding(item, itemLabel, conversationId),
    ),
    revision: expectNumber(object, "revision", label),
  };
}

export const readImBindingSnapshots = (value: unknown): ImBindingSnapshot[] =>
  expectArray(value, "IM bindings response", readImBindingSnapshot);

/** A status event, or null for a valid message of another kind. */
export function readImStatusEvent(value: unknown, label = "IM status event"): ImStatusEvent | null {
  const object = expectObject(value, label);
  if (expectNonEmptyString(object, "kind", label) !== "im.bindings.changed") return null;
  return {
    kind: "im.bindings.changed",
    sequence: expectNumber(object, "sequence", label),
    instance_id: expectNonEmptyString(object, "instance_id", label),
    conversation_id: expectNonEmptyString(object, "conversation_id", label),
    snapshot: readImBindingSnapshot(object.snapshot, "IM status event snapshot"),
  };
}
