// Opening a folder as a project, and a project's folder with the system.
import type { Project } from "../../foundation/runtime";
import type { ProjectActivation } from "./projectActivation";
import type { ListFilters } from "./projectListFilters";
import type { ActionContext } from "./workspaceActionContext";

export function createProjectOpening(
  context: ActionContext,
  { expandProject }: Pick<ProjectActivation, "expandProject">,
  { updateProjectListState, updateConversationListState }: Pick<ListFilters, "updateProjectListState" | "updateConversationListState">,
) {
  const { client, set, notice } = context;

  /** The folder dialog, then the project shown open and expanded in the active lists. */
  async function openProject(): Promise<void> {
    set("isChoosingFolder", true);
    set("notice", null);
    try {
      const reply = await client.chooseProjectFolder();
      if (reply.cancelled || !reply.project || !reply.conversations) return;
      updateProjectListState("active");
      // The reply lists the folder's active conversations; under the archived filter they would be shown
      // as archived ones.
      updateConversationListState("active");
      set("projects", await client.projects("active"));
      await expandProject(reply.project, true, reply.conversations);
    } catch (error) {
      notice(error);
    } finally {
      set("isChoosingFolder", false);
    }
  }

  async function openProjectDirectory(project: Project): Promise<void> {
    set("openProjectMenuId", null);
    try {
      await client.openProjectDirectory(project.id);
    } catch (error) {
      notice(error);
    }
  }

  return { openProject, openProjectDirectory };
}
