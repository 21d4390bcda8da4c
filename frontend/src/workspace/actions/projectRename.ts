// Renaming a project in its row.
import type { FormEvent } from "react";
import type { Project } from "../../foundation/runtime";
import type { ActionContext } from "./workspaceActionContext";

export function createProjectRename(context: ActionContext) {
  const { stateRef, client, set, notice, t } = context;

  function beginProjectRename(project: Project): void {
    set("openProjectMenuId", null);
    set("renamingProjectId", project.id);
    set("projectRenameValue", project.display_name);
  }

  function cancelProjectRename(): void {
    set("renamingProjectId", null);
    set("projectRenameValue", "");
  }

  /** A blank name is refused without a request; the field stays open until a rename succeeds. */
  async function renameProject(event: Pick<FormEvent, "preventDefault">, projectId: string): Promise<void> {
    event.preventDefault();
    const name = stateRef.current.projectRenameValue.trim();
    if (name === "") {
      set("notice", t("chat.enterProjectName"));
      return;
    }
    set("projectActionId", projectId);
    try {
      const renamed = await client.renameProject(projectId, name);
      set(
        "projects",
        stateRef.current.projects.map((entry) => (entry.id === renamed.id ? renamed : entry)),
      );
      if (stateRef.current.project?.id === renamed.id) set("project", renamed);
      cancelProjectRename();
    } catch (error) {
      notice(error);
    } finally {
      set("projectActionId", null);
    }
  }

  return { beginProjectRename, cancelProjectRename, renameProject };
}
