// Sending a message: shown at once, replaced by the runtime's record, and its run watched unless queued.
import { errorMessage } from "../../foundation/errorMessage";
import type { AgentMode, Attachment, Message } from "../../foundation/runtime";
import { acceptSentMessage, statusAfterSend, withoutMessage } from "./detailUpdates";
import type { RunControllerContext } from "./runControllerContext";

/**
 * A send that could not even start (no open, active, loaded conversation, or a controller that is gone).
 * It rejects so that the composer keeps the draft and the attachments; nothing was posted or shown.
 */
export class SendNotPossibleError extends Error {
  override name = "SendNotPossibleError";
  constructor() {
    super("There is no open conversation that can take a message");
  }
}

const hasId = (value: unknown) =>
  typeof value === "object" && value !== null && typeof (value as { id?: unknown }).id === "string" && (value as { id: string }).id !== "";

export async function sendMessage(
  context: RunControllerContext,
  content: string,
  capabilityRefs: readonly string[] = [],
  attachments: readonly Attachment[] = [],
  agentMode?: AgentMode,
  explicitAgent?: string,
): Promise<void> {
  const inputs = context.inputs();
  const { stateRef } = inputs;
  const trimmed = content.trim();
  // Nothing would be lost by ignoring it.
  if (trimmed === "" && attachments.length === 0) return;
  const detail = stateRef.current.conversation;
  if (
    !context.state.mounted ||
    !detail ||
    stateRef.current.isLoadingConversation ||
    inputs.isArchivedConversation ||
    detail.conversation.lifecycle_state === "archived"
  ) {
    throw new SendNotPossibleError();
  }
  const conversationId = detail.conversation.id;
  const generation = context.state.generation;
  inputs.shouldFollowTranscriptRef.current = true;
  const optimistic: Message = {
    id: `temp-${Date.now()}`,
    role: "user",
    content: trimmed,
    state: "complete",
    created_at: new Date().toISOString(),
    completed_at: null,
    run_id: null,
    attachments: [...attachments],
    source: null,
  };
  context.updateDetail(conversationId, (open) => ({ ...open, messages: [...open.messages, optimistic] }));

  try {
    const reply = await inputs.sendMessage(
      conversationId,
      trimmed,
      [...capabilityRefs],
      attachments.map((attachment) => attachment.id),
      agentMode,
      explicitAgent,
    );
    if (!context.isCurrent(generation)) return;
    if (!hasId(reply?.message) || !hasId(reply?.run)) throw new Error(context.inputs().t("chat.invalidRuntimeResponse"));
    const { message, run } = reply;

    const pending = context.inputs().pendingConversationResultsRef?.current;
    if (pending) {
      const list = pending.get(conversationId) ?? [];
      if (!list.some((entry) => entry.message.id === message.id || entry.run.id === run.id)) {
        pending.set(conversationId, [...list, { message, run }]);
      }
    }
    const status = statusAfterSend(context.openRuns(conversationId), run);
    context.updateDetail(conversationId, (detail) => acceptSentMessage(detail, optimistic.id, message, run));
    context.dispatch({
      type: "SET_CONVERSATIONS",
      value: (list) => list.map((entry) => (entry.id === conversationId ? { ...entry, active_run_status: status } : entry)),
    });
    // A queued run is picked up by the finish step of the run ahead of it, or when the conversation loads.
    if (!reply.queued) context.watchRun(conversationId, run.id);
  } catch (error) {
    if (!context.isCurrent(generation)) throw error;
    context.updateDetail(conversationId, (open) => withoutMessage(open, optimistic.id));
    context.notice(conversationId, errorMessage(error));
    throw error;
  }
}
