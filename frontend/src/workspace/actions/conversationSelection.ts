// Selecting a conversation: its detail is read and applied only while this selection is still the latest.
import type { RefObject } from "react";
import { writeLastConversation } from "../../foundation/preferences/preferences";
import type { Project, Run, RuntimeClient } from "../../foundation/runtime";
import type { WorkspaceDispatch } from "../../foundation/workspace/workspaceAction";
import type { WorkspaceState } from "../../foundation/workspace/workspaceState";
import { errorMessage } from "../../foundation/errorMessage";
import { currentActiveRunId } from "../runs/currentActiveRun";
import { mergePendingResults, type PendingResult } from "../runs/mergePendingResults";
import type { SelectionRefs } from "./selectionRefs";
import type { WorkspaceActions } from "./useWorkspaceActions";

export interface SelectionDeps extends SelectionRefs {
  stateRef: RefObject<WorkspaceState>;
  dispatch: WorkspaceDispatch;
  client: Pick<RuntimeClient, "conversation">;
  actions: Pick<WorkspaceActions, "activateProject">;
  shouldFollowTranscriptRef: RefObject<boolean>;
  /** Send results that a loaded detail may not hold yet; taken by the next load of their conversation. */
  pendingConversationResultsRef: RefObject<Map<string, PendingResult[]>>;
  /** The run controller's, once it is mounted. */
  ensureRunWatched(conversationId: string, runs: readonly Run[]): void;
}

/** Never rejects: a failure restores the previous selection (unless a newer one began) and shows the notice. */
export function createConversationSelection(deps: SelectionDeps) {
  const { stateRef, dispatch, client, actions, selectedConversationIdRef, selectionRequestIdRef, shouldFollowTranscriptRef } = deps;
  const { pendingConversationResultsRef, ensureRunWatched } = deps;

  return async function selectConversation(conversationId: string, project?: Project): Promise<void> {
    if (project && stateRef.current.project?.id !== project.id) await actions.activateProject(project);
    const requestId = ++selectionRequestIdRef.current;
    selectedConversationIdRef.current = conversationId;
    shouldFollowTranscriptRef.current = true;
    const isCurrent = () => selectionRequestIdRef.current === requestId && selectedConversationIdRef.current === conversationId;
    const previous = { id: stateRef.current.selectedConversationId, detail: stateRef.current.conversation };

    dispatch({ type: "SET", key: "selectedConversationId", value: conversationId });
    dispatch({ type: "SET", key: "isLoadingConversation", value: true });
    dispatch({ type: "SET_CONVERSATION", value: null });
    dispatch({ type: "SET", key: "openConversationMenuId", value: null });
    dispatch({ type: "SET", key: "renamingConversationId", value: null });
    try {
      const loaded = await client.conversation(conversationId);
      if (!isCurrent()) return;
      const pending = pendingConversationResultsRef.current.get(conversationId) ?? [];
      pendingConversationResultsRef.current.delete(conversationId);
      const detail = mergePendingResults(loaded, pending);
      dispatch({ type: "SET_CONVERSATION", value: detail });
      const runId = currentActiveRunId(detail.runs);
      if (runId !== null) {
        dispatch({ type: "MARK_CONVERSATION_RUN", conversationId, active: true, runId });
        ensureRunWatched(conversationId, detail.runs);
      } else if (detail.conversation.active_run_status === null) {
        dispatch({ type: "MARK_CONVERSATION_RUN", conversationId, active: false });
      }
      dispatch({ type: "SET", key: "isLoadingConversation", value: false });
      dispatch({
        type: "SET_CONVERSATIONS",
        value: (list) => list.map((entry) => (entry.id === conversationId ? { ...entry, ...detail.conversation } : entry)),
      });
      writeLastConversation(detail.conversation.project_id, conversationId);
    } catch (error) {
      if (isCurrent()) {
        selectedConversationIdRef.current = previous.id;
        dispatch({ type: "SET", key: "selectedConversationId", value: previous.id });
        dispatch({ type: "SET_CONVERSATION", value: previous.detail });
        dispatch({ type: "SET", key: "isLoadingConversation", value: false });
      }
      dispatch({ type: "SET", key: "notice", value: errorMessage(error) });
    }
  };
}

export type SelectConversation = ReturnType<typeof createConversationSelection>;
