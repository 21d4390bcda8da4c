// The operations on projects and their conversation lists that the workspace shell and its start-up use.
// Each reads the latest state through the store's reference, so it is right after its own awaits too.
import { useMemo, type RefObject } from "react";
import type { ConversationLifecycleState, Conversation, Project, RuntimeClient } from "../../foundation/runtime";
import { cachedList } from "../../foundation/workspace/reducer/conversationCache";
import type { WorkspaceDispatch } from "../../foundation/workspace/workspaceAction";
import { workspaceKey, type WorkspaceState } from "../../foundation/workspace/workspaceState";
import { errorMessage } from "../../foundation/errorMessage";
import { abandonSelection, type SelectionRefs } from "./selectionRefs";

export type WorkspaceActionsClient = Pick<
  RuntimeClient,
  "projects" | "conversations" | "archiveProject" | "removeProject" | "deleteProject"
>;

export interface WorkspaceActionsDeps extends SelectionRefs {
  stateRef: RefObject<WorkspaceState>;
  dispatch: WorkspaceDispatch;
  client: WorkspaceActionsClient;
}

function without<T>(set: ReadonlySet<T>, value: T): Set<T> {
  const next = new Set(set);
  next.delete(value);
  return next;
}

export function createWorkspaceActions({ stateRef, dispatch, client, ...selection }: WorkspaceActionsDeps) {
  const notice = (error: unknown) => dispatch({ type: "SET", key: "notice", value: errorMessage(error) });

  async function refreshConversationList(projectId: string, filter?: ConversationLifecycleState): Promise<Conversation[]> {
    const stateFilter = filter ?? stateRef.current.conversationListState;
    const items = await client.conversations(projectId, stateFilter);
    dispatch({ type: "SET_PROJECT_CONVERSATIONS", projectId, stateFilter, items });
    return items;
  }

  async function loadProjectConversations(projectId: string): Promise<void> {
    dispatch({ type: "SET_LOADING_CONVERSATION_PROJECTS", value: new Set(stateRef.current.loadingConversationProjectIds).add(projectId) });
    try {
      await refreshConversationList(projectId);
    } catch (error) {
      notice(error);
    } finally {
      dispatch({ type: "SET_LOADING_CONVERSATION_PROJECTS", value: without(stateRef.current.loadingConversationProjectIds, projectId) });
    }
  }

  const hasCachedConversations = (projectId: string) => {
    const { conversationLists, conversationListState } = stateRef.current;
    return (cachedList(conversationLists, projectId, conversationListState)?.length ?? 0) > 0;
  };

  async function activateProject(project: Project, conversations?: readonly Conversation[], load = true): Promise<void> {
    abandonSelection(selection);
    const { conversationLists, conversationListState } = stateRef.current;
    const cached = cachedList(conversationLists, project.id, conversationListState);
    dispatch({ type: "RESET_WORKSPACE", project, conversations: conversations ?? cached ?? [] });
    if (load && !conversations && !hasCachedConversations(project.id)) await loadProjectConversations(project.id);
  }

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
    } else if (!hasCachedConversations(project.id)) {
      await loadProjectConversations(project.id);
    }
  }

  function togglePreview(): void {
    const { project, selectedConversationId, previewOpenByWorkspace } = stateRef.current;
    const key = workspaceKey(project?.id, selectedConversationId);
    if (key) dispatch({ type: "SET_PREVIEW_OPEN", workspaceKey: key, value: !previewOpenByWorkspace.get(key) });
  }

  /** Archives, removes or deletes a project; when it was the open one, the first active project opens
   * instead, or the workspace empties. Resolves to whether it worked; a failure becomes the notice. */
  async function changeProject(project: Project, change: (id: string) => Promise<unknown>, reloadFilter: () => WorkspaceState["projectListState"]): Promise<boolean> {
    dispatch({ type: "SET", key: "openProjectMenuId", value: null });
    dispatch({ type: "SET", key: "projectActionId", value: project.id });
    try {
      await change(project.id);
      const filter = reloadFilter();
      const projects = await client.projects(filter);
      dispatch({ type: "SET", key: "projects", value: projects });
      if (stateRef.current.project?.id === project.id) {
        const active = filter === "active" ? projects : await client.projects("active");
        const next = active[0];
        if (next) await activateProject(next);
        else {
          abandonSelection(selection);
          dispatch({ type: "CLEAR_WORKSPACE" });
        }
      }
      return true;
    } catch (error) {
      notice(error);
      return false;
    } finally {
      dispatch({ type: "SET", key: "projectActionId", value: null });
    }
  }

  return {
    activateProject,
    expandProject,
    loadProjectConversations,
    refreshConversationList,
    togglePreview,
    archiveProject: (project: Project) => changeProject(project, client.archiveProject, () => "active"),
    removeProject: (project: Project) => changeProject(project, client.removeProject, () => "active"),
    deleteProject: (project: Project) => changeProject(project, client.deleteProject, () => stateRef.current.projectListState),
  };
}

export type WorkspaceActions = ReturnType<typeof createWorkspaceActions>;

/** Mounted once by the shell; every dependency is a stable reference, so the operations are too. */
export function useWorkspaceActions(deps: WorkspaceActionsDeps): WorkspaceActions {
  // The deps object is new at every render, but everything in it is a ref, the store's dispatch or the
  // one client, so the first set of operations stays right for the shell's life.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  return useMemo(() => createWorkspaceActions(deps), []);
}
