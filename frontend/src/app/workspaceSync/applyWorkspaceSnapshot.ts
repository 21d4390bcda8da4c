// Applies one sync's reads to the store: the lists, the open project and the open conversation as the
// runtime has them now, clearing what has gone with a notice.
import { startTransition, type RefObject } from "react";
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import type { WorkspaceDispatch } from "../../foundation/workspace/workspaceAction";
import type { WorkspaceState } from "../../foundation/workspace/workspaceState";
import { fetchWorkspaceSnapshot, type SnapshotClient, type WorkspaceSnapshot } from "./workspaceSnapshot";

export interface SnapshotDeps {
  client: SnapshotClient;
  stateRef: RefObject<WorkspaceState>;
  dispatch: WorkspaceDispatch;
  t: (key: TranslationKey) => string;
  /** Drops a selection still loading (the shell's selection guards). */
  abandonSelection(): void;
  /** Called after every snapshot that was applied. */
  onApplied(): void;
}

export function createSnapshotApplier({ client, stateRef, dispatch, t, abandonSelection, onApplied }: SnapshotDeps) {
  return async function applyWorkspaceSnapshot(isCurrent: () => boolean): Promise<void> {
    // The sync's context guarantees that filters, expanded projects, open project and selection stay as
    // they are now until it ends; otherwise isCurrent turns false.
    const state = stateRef.current;
    const snapshot = await fetchWorkspaceSnapshot(
      client,
      state.projectListState,
      state.conversationListState,
      state.expandedProjectIds,
      state.project?.id ?? null,
      state.selectedConversationId,
    );
    if (!isCurrent()) return;
    // Nobody waits on a sync: its render gives way to input and frames (a streaming answer's grown text, which
    // waits in a transition, would otherwise be rendered with it in one piece).
    startTransition(() => apply(state, snapshot));
  };

  function apply(state: WorkspaceState, snapshot: WorkspaceSnapshot): void {
    dispatch({ type: "SET", key: "projects", value: snapshot.projects });
    onApplied();

    const open = state.project;
    const gone = snapshot.project;
    if (open && (!gone || (!open.archived && gone.archived) || (!open.removed && gone.removed))) {
      abandonSelection();
      dispatch({ type: "CLEAR_WORKSPACE" });
      dispatch({ type: "SET", key: "notice", value: t("chat.syncedProjectUnavailable") });
      return;
    }
    if (snapshot.project) dispatch({ type: "SET", key: "project", value: snapshot.project });
    for (const [projectId, items] of snapshot.lists) {
      dispatch({ type: "SET_PROJECT_CONVERSATIONS", projectId, stateFilter: state.conversationListState, items });
    }

    const detail = state.conversation;
    if (!detail || state.isLoadingConversation) return;
    const now = snapshot.conversation;
    if (!now || (detail.conversation.lifecycle_state === "active" && now.lifecycle_state !== "active")) {
      abandonSelection();
      dispatch({ type: "CLEAR_SELECTED_CONVERSATION", conversationId: detail.conversation.id });
      dispatch({ type: "SET", key: "notice", value: t("chat.syncedConversationUnavailable") });
      return;
    }
    dispatch({
      type: "SET_CONVERSATION",
      value: null,
      transform: (current) =>
        current.conversation.id === now.id
          ? { ...current, conversation: { ...current.conversation, title: now.title, lifecycle_state: now.lifecycle_state } }
          : current,
    });
  }
}
