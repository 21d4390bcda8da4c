import type { ConversationDetail, Run } from "../../foundation/runtime";
import type { WorkspaceDispatch } from "../../foundation/workspace/workspaceAction";
import { currentActiveRun } from "../runs/currentActiveRun";

/** Marks a loaded detail's current active run and has it followed; whether it has one. */
export function markCurrentActiveRun(
  dispatch: WorkspaceDispatch,
  ensureRunWatched: (conversationId: string, runs: readonly Run[]) => void,
  detail: ConversationDetail,
): boolean {
  const run = currentActiveRun(detail.runs);
  if (!run) return false;
  const conversationId = detail.conversation.id;
  dispatch({ type: "MARK_CONVERSATION_RUN", conversationId, active: true, runId: run.id });
  ensureRunWatched(conversationId, detail.runs);
  return true;
}
