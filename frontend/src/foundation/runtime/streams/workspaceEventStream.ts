// The workspace stream: unnamed JSON messages about changes the page did not make, plus the synthetic
// "workspace.sync" that asks listeners to resynchronise after each opening and the first error after it.
import { PRODUCT_CONFIG } from "../../productConfig";
import { isObject, type JsonObject } from "../records/check";
import { EVENT_SOURCE_CLOSED, type EventSourceLike, isTransportError, parseMessageData } from "./eventSource";
import type { StreamHandle } from "./runEventStream";

export type ConnectionState = "connected" | "reconnecting" | "disconnected";

/** The event as the runtime sent it: `kind` plus, by kind, `conversation_id`, `project_id` and more. */
export type WorkspaceEvent = JsonObject & { kind: string; conversation_id?: unknown; project_id?: unknown };

/** Another client created a project, or a conversation, which the page then opens. */
export const projectCreatedKind = "workspace.project.created";
export const conversationCreatedKind = "workspace.conversation.created";

const LOG_PREFIX = `[${PRODUCT_CONFIG.productName}]`;

function isAcceptedWorkspaceEvent(value: unknown): value is WorkspaceEvent {
  if (!isObject(value) || typeof value.kind !== "string") return false;
  return (
    typeof value.conversation_id === "string" ||
    (typeof value.project_id === "string" && value.kind.startsWith("workspace.")) ||
    value.kind === "billing.updated"
  );
}

export function openWorkspaceEventStream(
  source: EventSourceLike,
  onEvent: (event: WorkspaceEvent) => void,
  onState: (state: ConnectionState) => void = () => {},
): StreamHandle {
  let resyncRequested = false;

  source.onopen = () => {
    resyncRequested = false;
    onState("connected");
    console.info(`${LOG_PREFIX} Billing/runtime event stream connected`);
    onEvent({ kind: "workspace.sync" });
  };

  source.onerror = (event) => {
    if (!isTransportError(event)) return;
    onState(source.readyState === EVENT_SOURCE_CLOSED ? "disconnected" : "reconnecting");
    console.warn(`${LOG_PREFIX} Billing/runtime event stream interrupted`, source.readyState);
    if (!resyncRequested) {
      resyncRequested = true;
      onEvent({ kind: "workspace.sync" });
    }
  };

  source.onmessage = (message) => {
    const parsed = parseMessageData(message);
    if (parsed === undefined || !isAcceptedWorkspaceEvent(parsed.value)) return;
    if (parsed.value.kind === "billing.updated") console.info(`${LOG_PREFIX} Billing update event received by browser`);
    try {
      onEvent(parsed.value);
    } catch {
      // A listener's failure must not break the stream.
    }
  };

  return {
    close() {
      source.close();
      onState("disconnected");
    },
  };
}
