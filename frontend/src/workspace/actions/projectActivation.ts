// Opening, expanding and collapsing projects, and loading their conversation lists.
import { startTransition } from "react";
import type { Conversation, ConversationLifecycleState, Project } from "../../foundation/runtime";
import { cachedList } from "../../foundation/workspace/reducer/conversationCache";
import { workspaceKey } from "../../foundation/workspace/workspaceState";
import { abandonSelection } from "./selectionRefs";
import { without, type ActionContext } from "./workspaceActionContext";

export function createProjectActivation(context: ActionContext) {
  const { stateRef, dispatch, client, notice } = context;

  /** Failures reach the caller. A refresh in the `background` (one the runtime's report of a change asked for)
   * is rendered as a transition: in slices that give way to input and frames. */
  async function refreshConversationList(projectId: string, state?: ConversationLifecycleState, { background = false } = {}): Promise<Conversation[]> {
    const stateFilter = state ?? stateRef.current.conversationListState;
    const items = await client.conversations(projectId, stateFilter);
    const apply = () => dispatch({ type: "SET_PROJECT_CONVERSATIONS", projectId, stateFilter, items });
    if (background) startTransition(apply);
    else apply();
    return items;
  }

  /** The cached list when it has an entry (an empty list counts as never loaded), else the runtime's.
   * Failures reach the caller. */
  async function loadProjectConversations(
    projectId: string,
    state?: ConversationLifecycleState,
    force = false,
  ): Promise<readonly Conversation[]> {
    const stateFilter = state ?? stateRef.current.conversationListState;
    const cached = cachedList(stateRef.current.conversationLists, projectId, stateFilter);
    if (!force && cached && cached.length > 0) return cached;
    dispatch({ type: "SET_LOADING_CONVERSATION_PROJECTS", value: new Set(stateRef.current.loadingConversationProjectIds).add(projectId) });
    try {
      return await refreshConversationList(projectId, stateFilter);
    } finally {
      dispatch({ type: "SET_LOADING_CONVERSATION_PROJECTS", value: without(stateRef.current.loadingConversationProjectIds, projectId) });
    }
  }

  async function activateProject(project: Project, conversations?: readonly Conversation[], load = true): Promise<void> {
    const filter = stateRef.current.conversationListState;
    const cached = cachedList(stateRef.current.conversationLists, project.id, filter);
    // A selection still loading belongs to the project being left.
    abandonSelection(context);
    dispatch({ type: "RESET_WORKSPACE", project, conversations: conversations ?? cached ?? [] });
    if (!load || conversations || (cached?.length ?? 0) > 0) return;
    try {
      await loadProjectConversations(project.id, filter);
    } catch (error) {
      notice(error);
    }
  }

  /** Collapsing never changes the open project; expanding opens the project when it is not open. */
  async function expandProject(project: Project, force = false, conversations?: readonly Conversation[]): Promise<void> {
    const { expandedProjectIds } = stateRef.current;
    if (expandedProjectIds.has(project.id) && !force) {
      dispatch({ type: "SET_EXPANDED_PROJECTS", value: without(expandedProjectIds, project.id) });
      return;
    }
    if (!expandedProjectIds.has(project.id)) {
      dispatch({ type: "SET_EXPANDED_PROJECTS", value: new Set(expandedProjectIds).add(project.id) });
    }
    if (stateRef.current.project?.id !== project.id) await activateProject(project, conversations, false);
    if (conversations) {
      dispatch({ type: "SET_PROJECT_CONVERSATIONS", projectId: project.id, stateFilter: "active", items: conversations });
      return;
    }
    try {
      await loadProjectConversations(project.id);
    } catch (error) {
      notice(error);
    }
  }

  function togglePreview(): void {
    const { project, selectedConversationId, previewOpenByWorkspace } = stateRef.current;
    const key = workspaceKey(project?.id, selectedConversationId);
    if (key) dispatch({ type: "SET_PREVIEW_OPEN", workspaceKey: key, value: !previewOpenByWorkspace.get(key) });
  }

  return { refreshConversationList, loadProjectConversations, activateProject, expandProject, togglePreview };
}

export type ProjectActivation = ReturnType<typeof createProjectActivation>;
