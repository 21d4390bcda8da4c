// The kinds of run events and their normalised form, shared by the run stream and the stored event log.
import { expectArray, expectNonEmptyString, expectObject, isObject, type JsonObject } from "./check";

/** In the order in which the run stream registers its listeners. */
export const runEventKinds = [
  "runtime",
  "run.status",
  "assistant_delta",
  "assistant_reasoning",
  "assistant.segment",
  "context_compacted",
  "context_summary",
  "tool.started",
  "tool.completed",
  "tool.failed",
  "approval_required",
  "approval_resolved",
  "skill.loaded",
  "capability.snapshot.updated",
  "vision_input_rejected",
  "model_usage",
  "completed",
  "error",
  "cancelled",
  "end",
] as const;

export type RunEventKind = (typeof runEventKinds)[number];

export interface RunEvent {
  kind: RunEventKind;
  sequence: number | null;
  payload: JsonObject;
}

export interface RunEventLog {
  events: RunEvent[];
}

export function isRunEventKind(kind: string): kind is RunEventKind {
  return (runEventKinds as readonly string[]).includes(kind);
}

export function normalizeRunEvent(kind: string, data: unknown): RunEvent | null {
  if (kind === "end") return { kind: "end", sequence: null, payload: {} };
  if (!isRunEventKind(kind) || !isObject(data)) return null;
  return {
    kind,
    sequence: typeof data.sequence === "number" ? data.sequence : null,
    payload: isObject(data.payload) ? data.payload : {},
  };
}

export function readRunEventLog(value: unknown, label = "run event log response"): RunEventLog {
  const object = expectObject(value, label);
  const eventLabel = `${label} event`;
  const events: RunEvent[] = [];
  expectArray(object.events, `${label} events`, (item) => {
    const entry = expectObject(item, eventLabel);
    const event = normalizeRunEvent(expectNonEmptyString(entry, "kind", eventLabel), entry);
    if (event !== null) events.push(event);
  });
  return { events };
}
