import type { Run } from "../../foundation/runtime";
import type { WorkspaceDispatch } from "../../foundation/workspace/workspaceAction";
import { currentActiveRun } from "../runs/currentActiveRun";

type RunRef = Pick<Run, "id" | "status">;

/** Marks the current active run of the conversation's runs and has it followed; whether there is one. */
export function markCurrentActiveRun(
  dispatch: WorkspaceDispatch,
  ensureRunWatched: (conversationId: string, runs: readonly RunRef[]) => void,
  conversationId: string,
  runs: readonly RunRef[],
): boolean {
  const run = currentActiveRun(runs);
  if (!run) return false;
  dispatch({ type: "MARK_CONVERSATION_RUN", conversationId, active: true, runId: run.id });
  ensureRunWatched(conversationId, runs);
  return true;
}
