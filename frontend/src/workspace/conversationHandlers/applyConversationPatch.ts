// A changed conversation record applied everywhere the page shows it.
import type { Conversation } from "../../foundation/runtime";
import type { WorkspaceDispatch } from "../../foundation/workspace/workspaceAction";

/** Merges the record's fields into the visible list's item of its id. */
export function mergeIntoVisibleList(dispatch: WorkspaceDispatch, patch: Partial<Conversation> & { id: string }): void {
  dispatch({
    type: "SET_CONVERSATIONS",
    value: (list) => list.map((entry) => (entry.id === patch.id ? { ...entry, ...patch } : entry)),
  });
}

/** Merges the record's fields into the open detail when it is that conversation. */
export function mergeIntoOpenDetail(dispatch: WorkspaceDispatch, patch: Partial<Conversation> & { id: string }): void {
  dispatch({
    type: "SET_CONVERSATION",
    value: null,
    transform: (detail) => (detail.conversation.id === patch.id ? { ...detail, conversation: { ...detail.conversation, ...patch } } : detail),
  });
}

/** The visible list, every cached list (the record moves to the list of its lifecycle state) and the open detail. */
export function applyConversationPatch(dispatch: WorkspaceDispatch, conversation: Conversation): void {
  mergeIntoVisibleList(dispatch, conversation);
  dispatch({ type: "PATCH_CACHED_CONVERSATION", value: conversation });
  mergeIntoOpenDetail(dispatch, conversation);
}
