// Creating a conversation with the default model and opening it at the top of its project's list.
import type { ConversationModelChoice } from "../../foundation/runtime";
import type { SelectConversation } from "./conversationSelection";
import { defaultProfile } from "./derivedConversationState";
import { showError, type HandlerDeps } from "./handlerDeps";

export function createConversationCreation(deps: HandlerDeps, selectConversation: SelectConversation) {
  const { stateRef, dispatch, client, actions } = deps;

  function modelChoice(): ConversationModelChoice | undefined {
    const { profiles, catalogs } = stateRef.current;
    const profile = defaultProfile(profiles);
    if (!profile) return undefined;
    return { model_profile_id: profile.id, model_id: profile.model || catalogs.get(profile.id)?.models[0] || null };
  }

  /** Without a project id, the open project's. */
  return async function createConversation(projectId?: string): Promise<void> {
    const id = projectId ?? stateRef.current.project?.id;
    if (!id) return;
    try {
      const created = await client.createConversation(id, modelChoice());
      actions.updateConversationListState("active");
      const project = stateRef.current.projects.find((entry) => entry.id === id) ?? stateRef.current.project ?? undefined;
      if (project) await actions.expandProject(project, true);
      const list = await actions.refreshConversationList(id, "active");
      // Stores the list with the new conversation first, and writes that order when it was not first.
      void actions.pinConversationToTop(created, list);
      await selectConversation(created.id, project);
    } catch (error) {
      showError(dispatch, error);
    }
  };
}
