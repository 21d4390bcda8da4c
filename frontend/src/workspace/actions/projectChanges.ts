// Archiving, removing and deleting a project, and bringing an archived or removed one back.
import type { Project, ProjectListState } from "../../foundation/runtime";
import type { ProjectActivation } from "./projectActivation";
import type { ListFilters } from "./projectListFilters";
import { abandonSelection } from "./selectionRefs";
import type { ActionContext } from "./workspaceActionContext";

export function createProjectChanges(
  context: ActionContext,
  { activateProject }: Pick<ProjectActivation, "activateProject">,
  { updateProjectListState }: Pick<ListFilters, "updateProjectListState">,
) {
  const { stateRef, dispatch, client, set, notice } = context;

  /** Archives, removes or deletes a project; when it was the open one, the first active project opens
   * instead, or the workspace empties. Resolves to whether it worked, so that its confirmation closes
   * only then; a failure becomes the notice. */
  async function changeProject(project: Project, change: (id: string) => Promise<unknown>, reloadFilter: () => ProjectListState): Promise<boolean> {
    set("openProjectMenuId", null);
    set("projectActionId", project.id);
    try {
      await change(project.id);
      const filter = reloadFilter();
      const projects = await client.projects(filter);
      set("projects", projects);
      if (stateRef.current.project?.id === project.id) {
        const active = filter === "active" ? projects : await client.projects("active");
        const next = active[0];
        if (next) await activateProject(next);
        else {
          abandonSelection(context);
          dispatch({ type: "CLEAR_WORKSPACE" });
        }
      }
      return true;
    } catch (error) {
      notice(error);
      return false;
    } finally {
      set("projectActionId", null);
    }
  }

  /** The project comes back to the active list and opens. Its menu stays as it is: opening closes it. */
  async function bringBack(project: Project, restore: (id: string) => Promise<Project>): Promise<void> {
    set("projectActionId", project.id);
    try {
      const restored = await restore(project.id);
      updateProjectListState("active");
      set("projects", await client.projects("active"));
      await activateProject(restored);
    } catch (error) {
      notice(error);
    } finally {
      set("projectActionId", null);
    }
  }

  return {
    archiveProject: (project: Project) => changeProject(project, client.archiveProject, () => "active"),
    removeProject: (project: Project) => changeProject(project, client.removeProject, () => "active"),
    deleteProject: (project: Project) => changeProject(project, client.deleteProject, () => stateRef.current.projectListState),
    restoreProject: (project: Project) => bringBack(project, client.restoreProject),
    restoreProjectToList: (project: Project) => bringBack(project, client.restoreProjectToList),
  };
}
