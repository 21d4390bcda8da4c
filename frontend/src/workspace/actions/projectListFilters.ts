// Switching the project and conversation filters and loading what the new filter shows.
import type { ConversationLifecycleState, ProjectListState } from "../../foundation/runtime";
import { mapWithConcurrency } from "./mapWithConcurrency";
import type { ProjectActivation } from "./projectActivation";
import type { ActionContext } from "./workspaceActionContext";

/** At most this many conversation lists load at once when the conversation filter changes. */
export const conversationListLoadLimit = 4;

export function createListFilters(context: ActionContext, { loadProjectConversations }: Pick<ProjectActivation, "loadProjectConversations">) {
  const { stateRef, client, set, notice, projectListRequestIdRef } = context;

  const updateProjectListState = (state: ProjectListState) => set("projectListState", state);
  const updateConversationListState = (state: ConversationLifecycleState) => set("conversationListState", state);

  /** Only the newest load may change the list, the notice or the loading flag; the open project stays
   * open even when the new list lacks it. */
  async function changeProjectListState(state: ProjectListState): Promise<void> {
    if (state === stateRef.current.projectListState) return;
    const requestId = ++projectListRequestIdRef.current;
    const isCurrent = () => projectListRequestIdRef.current === requestId;
    updateProjectListState(state);
    set("openProjectMenuId", null);
    set("renamingProjectId", null);
    set("isLoadingProjects", true);
    try {
      const projects = await client.projects(state);
      if (isCurrent()) set("projects", projects);
    } catch (error) {
      if (isCurrent()) notice(error);
    } finally {
      if (isCurrent()) set("isLoadingProjects", false);
    }
  }

  /** Loads the new filter's lists of the expanded projects; when one fails, the old filter comes back. */
  async function changeConversationListState(state: ConversationLifecycleState): Promise<void> {
    const previous = stateRef.current.conversationListState;
    if (state === previous) return;
    updateConversationListState(state);
    set("openConversationMenuId", null);
    set("renamingConversationId", null);
    set("isLoadingConversations", true);
    try {
      await mapWithConcurrency([...stateRef.current.expandedProjectIds], conversationListLoadLimit, (projectId) =>
        loadProjectConversations(projectId, state),
      );
    } catch (error) {
      updateConversationListState(previous);
      notice(error);
    } finally {
      set("isLoadingConversations", false);
    }
  }

  return { updateProjectListState, updateConversationListState, changeProjectListState, changeConversationListState };
}

export type ListFilters = ReturnType<typeof createListFilters>;
