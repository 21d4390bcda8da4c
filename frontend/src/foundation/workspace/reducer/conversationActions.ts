// Actions on the open project, the conversation lists and the open conversation.
import type { Conversation } from "../../runtime";
import type { ActionPerform } from "../workspaceAction";
import { cachedList, mapCachedLists, mirroredList, withCachedList } from "./conversationCache";

const noSelection = { selectedConversationId: null, isLoadingConversation: false, conversation: null } as const;

export const conversationActions = {
  SET_CONVERSATION: (state, { value, transform }) => ({
    conversation: transform && state.conversation ? transform(state.conversation) : value,
  }),

  SET_CONVERSATIONS: (state, { value }) => ({
    conversations: typeof value === "function" ? value(state.conversations) : value,
  }),

  SET_PROJECT_CONVERSATIONS: (state, { projectId, stateFilter, items }) => {
    const mirrors = state.project?.id === projectId && state.conversationListState === stateFilter;
    return {
      conversationLists: withCachedList(state.conversationLists, projectId, stateFilter, items),
      ...(mirrors && { conversations: items }),
    };
  },

  PATCH_CACHED_CONVERSATION: (state, { value: patch }) => {
    // The conversation stays only in the list of its own project and lifecycle state, merged with the patch.
    let conversationLists = mapCachedLists(state.conversationLists, (list, projectId, filter) => {
      if (!list.some((entry) => entry.id === patch.id)) return list;
      const home = projectId === patch.project_id && filter === patch.lifecycle_state;
      return list.flatMap((entry): Conversation[] =>
        entry.id !== patch.id ? [entry] : home ? [{ ...entry, ...patch }] : [],
      );
    });
    // A list that was never loaded gets nothing: its first load brings the conversation.
    const home = cachedList(conversationLists, patch.project_id, patch.lifecycle_state);
    if (home && !home.some((entry) => entry.id === patch.id)) {
      conversationLists = withCachedList(conversationLists, patch.project_id, patch.lifecycle_state, [patch, ...home]);
    }
    const mirror = mirroredList(state, conversationLists);
    return { conversationLists, ...(mirror && { conversations: mirror }) };
  },

  CLEAR_SELECTED_CONVERSATION: (state, { conversationId }) =>
    state.selectedConversationId === conversationId ? noSelection : undefined,

  CLEAR_WORKSPACE: () => ({ project: null, conversations: [], ...noSelection }),

  RESET_WORKSPACE: (state, { project, conversations }) => ({
    project,
    conversations,
    conversationLists: withCachedList(state.conversationLists, project.id, state.conversationListState, conversations),
    openConversationMenuId: null,
    renamingConversationId: null,
    openProjectMenuId: null,
    renamingProjectId: null,
    ...noSelection,
  }),
} satisfies { [T in
  | "SET_CONVERSATION"
  | "SET_CONVERSATIONS"
  | "SET_PROJECT_CONVERSATIONS"
  | "PATCH_CACHED_CONVERSATION"
  | "CLEAR_SELECTED_CONVERSATION"
  | "CLEAR_WORKSPACE"
  | "RESET_WORKSPACE"]: ActionPerform<T> };
