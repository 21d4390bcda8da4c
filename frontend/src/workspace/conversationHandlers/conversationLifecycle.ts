// Archiving, restoring and deleting a conversation. Archiving and deleting wait until its run has been
// cancelled; restoring does not.
import type { Conversation } from "../../foundation/runtime";
import { applyConversationPatch } from "./applyConversationPatch";
import { hasActiveRunStatus } from "./derivedConversationState";
import { showError, showNotice, type HandlerDeps } from "./handlerDeps";

export function createConversationLifecycle({ stateRef, dispatch, client, actions, t }: HandlerDeps) {
  const setActionId = (value: string | null) => dispatch({ type: "SET", key: "conversationActionId", value });
  const closeMenu = () => dispatch({ type: "SET", key: "openConversationMenuId", value: null });

  async function archiveConversation(conversation: Conversation): Promise<void> {
    if (hasActiveRunStatus(conversation)) {
      showNotice(dispatch, t("chat.cancelBeforeArchive"));
      return;
    }
    closeMenu();
    setActionId(conversation.id);
    try {
      await client.archiveConversation(conversation.id);
      dispatch({ type: "CLEAR_SELECTED_CONVERSATION", conversationId: conversation.id });
      await actions.refreshConversationList(conversation.project_id, conversation.lifecycle_state);
    } catch (error) {
      showError(dispatch, error);
    } finally {
      setActionId(null);
    }
  }

  async function restoreConversation(conversation: Conversation): Promise<void> {
    closeMenu();
    setActionId(conversation.id);
    try {
      applyConversationPatch(dispatch, await client.restoreConversation(conversation.id));
      actions.updateConversationListState("active");
      await Promise.all([
        actions.refreshConversationList(conversation.project_id, conversation.lifecycle_state),
        actions.refreshConversationList(conversation.project_id, "active"),
      ]);
    } catch (error) {
      showError(dispatch, error);
    } finally {
      setActionId(null);
    }
  }

  /** Opens the deletion's confirmation. */
  function requestConversationDeletion(conversation: Conversation): void {
    if (hasActiveRunStatus(conversation)) {
      showNotice(dispatch, t("chat.cancelBeforeDelete"));
      return;
    }
    closeMenu();
    const { id, title, project_id, lifecycle_state } = conversation;
    dispatch({ type: "SET", key: "pendingDeletion", value: { id, title, project_id, lifecycle_state } });
  }

  /** A failure keeps the confirmation open. */
  async function confirmConversationDeletion(): Promise<void> {
    const pending = stateRef.current.pendingDeletion;
    if (!pending) return;
    setActionId(pending.id);
    try {
      await client.deleteConversation(pending.id);
      dispatch({ type: "CLEAR_SELECTED_CONVERSATION", conversationId: pending.id });
      // Escape may have closed this confirmation and another may wait for its own conversation.
      if (stateRef.current.pendingDeletion?.id === pending.id) dispatch({ type: "SET", key: "pendingDeletion", value: null });
      await actions.refreshConversationList(pending.project_id, pending.lifecycle_state);
    } catch (error) {
      showError(dispatch, error);
    } finally {
      setActionId(null);
    }
  }

  return { archiveConversation, restoreConversation, requestConversationDeletion, confirmConversationDeletion };
}
