// The workspace's operations on the project list and the per-project conversation lists, used by the
// shell, its start-up, the project tree and the conversation handlers.
import { useState } from "react";
import { useI18n } from "../../foundation/i18n/useI18n";
import { useLatest } from "../conversationHandlers/useLatest";
import { createProjectOpening } from "./openProject";
import { createProjectActivation } from "./projectActivation";
import { createProjectChanges } from "./projectChanges";
import { createListFilters } from "./projectListFilters";
import { createProjectRename } from "./projectRename";
import { createListOrderWrites } from "./listOrderWrites";
import { contextOf, type WorkspaceActionsDeps } from "./workspaceActionContext";

export type { ConversationDrag, WorkspaceActionsClient, WorkspaceActionsDeps } from "./workspaceActionContext";

export function createWorkspaceActions(deps: WorkspaceActionsDeps) {
  const context = contextOf(deps);
  const activation = createProjectActivation(context);
  const filters = createListFilters(context, activation);
  return {
    ...activation,
    ...filters,
    ...createProjectOpening(context, activation, filters),
    ...createProjectRename(context),
    ...createProjectChanges(context, activation, filters),
    ...createListOrderWrites(context),
  };
}

export type WorkspaceActions = ReturnType<typeof createWorkspaceActions>;

/** Made once for the shell's life: every dependency is a ref, the store's dispatch, the one client or a
 * state setter, and the translator is read at the time of use, so the operations keep their identity. */
export function useWorkspaceActions(deps: Omit<WorkspaceActionsDeps, "t">): WorkspaceActions {
  const { t } = useI18n();
  const translate = useLatest(t);
  const [actions] = useState(() => createWorkspaceActions({ ...deps, t: (key, params) => translate.current(key, params) }));
  return actions;
}
