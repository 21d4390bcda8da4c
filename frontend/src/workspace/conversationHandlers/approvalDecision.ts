// Deciding an approval: the decision is posted, and the approval and its run take their new state in the
// open conversation before the conversation list is read again.
import type { RefObject } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import type { Approval, RuntimeClient } from "../../foundation/runtime";
import type { WorkspaceDispatch } from "../../foundation/workspace/workspaceAction";
import type { WorkspaceState } from "../../foundation/workspace/workspaceState";
import { terminalRunStatuses } from "../runs/runStatuses";

export interface ApprovalDecisionDeps {
  stateRef: RefObject<WorkspaceState>;
  dispatch: WorkspaceDispatch;
  client: Pick<RuntimeClient, "decideApproval">;
  applyApprovalUpdate(conversationId: string, approval: Approval): number;
  refreshConversationList(projectId: string): Promise<unknown>;
  setDecidingApprovalId(approvalId: string | null): void;
}

export function createApprovalDecision(deps: ApprovalDecisionDeps) {
  const { stateRef, dispatch, client } = deps;
  return async function decideApproval(approvalId: string, decision: "approve" | "reject"): Promise<void> {
    const open = stateRef.current.conversation;
    if (!open) return;
    const { id: conversationId, project_id: projectId } = open.conversation;
    deps.setDecidingApprovalId(approvalId);
    try {
      const { approval, run } = await client.decideApproval(approvalId, decision);
      deps.applyApprovalUpdate(conversationId, approval);
      dispatch({
        type: "SET_CONVERSATION",
        value: null,
        transform: (detail) => {
          if (detail.conversation.id !== conversationId) return detail;
          // The run may have ended while the answer was on its way: an ended run stays ended.
          const shown = detail.runs.find((entry) => entry.id === run.id);
          if (shown && terminalRunStatuses.has(shown.status)) return detail;
          const runs = shown ? detail.runs.map((entry) => (entry.id === run.id ? run : entry)) : [run, ...detail.runs];
          return { ...detail, runs, conversation: { ...detail.conversation, active_run_status: run.status } };
        },
      });
      await deps.refreshConversationList(projectId);
    } catch (error) {
      dispatch({ type: "SET", key: "notice", value: errorMessage(error) });
    } finally {
      deps.setDecidingApprovalId(null);
    }
  };
}
