// Selecting a conversation: its detail is read and applied only while this selection is still the latest.
import type { RefObject } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { writeLastConversation } from "../../foundation/preferences/preferences";
import type { ConversationDetail, Project, Run, RuntimeClient } from "../../foundation/runtime";
import type { WorkspaceDispatch } from "../../foundation/workspace/workspaceAction";
import type { WorkspaceState } from "../../foundation/workspace/workspaceState";
import type { SelectionRefs } from "../actions/selectionRefs";
import type { WorkspaceActions } from "../actions/useWorkspaceActions";
import { mergePendingResults, type PendingResult } from "../runs/mergePendingResults";
import { markCurrentActiveRun } from "./markCurrentActiveRun";
import { mergeIntoVisibleList } from "./applyConversationPatch";

/** At this window width or less the open rail covers the whole window, so opening a conversation folds it. */
export const narrowWindowWidth = 570;

export interface SelectionDeps extends SelectionRefs {
  stateRef: RefObject<WorkspaceState>;
  dispatch: WorkspaceDispatch;
  client: Pick<RuntimeClient, "conversation">;
  actions: Pick<WorkspaceActions, "activateProject">;
  shouldFollowTranscriptRef: RefObject<boolean>;
  /** Send results that a loaded detail may not hold yet; taken by the next load of their conversation. */
  pendingConversationResultsRef: RefObject<Map<string, PendingResult[]>>;
  ensureRunWatched(conversationId: string, runs: readonly Pick<Run, "id" | "status">[]): void;
  /** Folds the sidebar (and stores that) when it is open. */
  collapseSidebar(): void;
  /** The window's inner width now. */
  windowWidth(): number;
}

/** Never rejects: a failure restores the previous selection (unless a newer one began) and shows the notice. */
export function createConversationSelection(deps: SelectionDeps) {
  const { stateRef, dispatch, client, actions, selectedConversationIdRef, selectionRequestIdRef, shouldFollowTranscriptRef } = deps;

  /** What a failed selection may show again: the conversation open before it, but only while it belongs to
   * the open project, so that the Workbench never shows (and sends to) a conversation of another project. */
  function restore(previous: { id: string | null; detail: ConversationDetail | null }) {
    const kept = previous.detail !== null && previous.detail.conversation.project_id === stateRef.current.project?.id;
    const id = kept ? previous.id : null;
    selectedConversationIdRef.current = id;
    dispatch({ type: "SET", key: "selectedConversationId", value: id });
    dispatch({ type: "SET_CONVERSATION", value: kept ? previous.detail : null });
    dispatch({ type: "SET", key: "isLoadingConversation", value: false });
  }

  // Counts the selections begun, so that one overtaken while its project opened goes no further.
  let begun = 0;

  return async function selectConversation(conversationId: string, project?: Project): Promise<void> {
    const ticket = ++begun;
    // Remembered before a project switch, which clears both.
    const previous = { id: stateRef.current.selectedConversationId, detail: stateRef.current.conversation };
    if (project && stateRef.current.project?.id !== project.id) {
      await actions.activateProject(project);
      if (ticket !== begun) return;
    }
    const requestId = ++selectionRequestIdRef.current;
    const isCurrent = () => selectionRequestIdRef.current === requestId && selectedConversationIdRef.current === conversationId;

    shouldFollowTranscriptRef.current = true;
    selectedConversationIdRef.current = conversationId;
    dispatch({ type: "SET", key: "selectedConversationId", value: conversationId });
    dispatch({ type: "SET", key: "isLoadingConversation", value: true });
    dispatch({ type: "SET_CONVERSATION", value: null });
    dispatch({ type: "SET", key: "openConversationMenuId", value: null });
    dispatch({ type: "SET", key: "renamingConversationId", value: null });
    try {
      const loaded = await client.conversation(conversationId);
      if (!isCurrent()) return;
      const pending = deps.pendingConversationResultsRef.current.get(conversationId) ?? [];
      deps.pendingConversationResultsRef.current.delete(conversationId);
      const detail = mergePendingResults(loaded, pending);
      dispatch({ type: "SET_CONVERSATION", value: detail });
      if (deps.windowWidth() <= narrowWindowWidth) deps.collapseSidebar();
      if (!markCurrentActiveRun(dispatch, deps.ensureRunWatched, conversationId, detail.runs) && !detail.conversation.active_run_status) {
        dispatch({ type: "MARK_CONVERSATION_RUN", conversationId, active: false });
      }
      dispatch({ type: "SET", key: "isLoadingConversation", value: false });
      mergeIntoVisibleList(dispatch, detail.conversation);
      writeLastConversation(detail.conversation.project_id, conversationId);
    } catch (error) {
      if (isCurrent()) restore(previous);
      dispatch({ type: "SET", key: "notice", value: errorMessage(error) });
    }
  };
}

export type SelectConversation = ReturnType<typeof createConversationSelection>;
