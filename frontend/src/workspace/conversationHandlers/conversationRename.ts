// Renaming a conversation in its row.
import type { FormEvent } from "react";
import type { Conversation } from "../../foundation/runtime";
import { applyConversationPatch } from "./applyConversationPatch";
import { showError, showNotice, type HandlerDeps } from "./handlerDeps";

export function createConversationRename({ stateRef, dispatch, client, t }: HandlerDeps) {
  const set = <K extends "openConversationMenuId" | "renamingConversationId" | "renameValue" | "conversationActionId">(
    key: K,
    value: K extends "renameValue" ? string : string | null,
  ) => dispatch({ type: "SET", key, value } as never);

  function beginConversationRename(conversation: Conversation): void {
    set("openConversationMenuId", null);
    set("renamingConversationId", conversation.id);
    set("renameValue", conversation.title);
  }

  /** Leaves the typed name, so that reopening the field shows it again. */
  function cancelConversationRename(): void {
    set("renamingConversationId", null);
  }

  async function renameConversation(event: Pick<FormEvent, "preventDefault">, conversationId: string): Promise<void> {
    event.preventDefault();
    const title = stateRef.current.renameValue.trim();
    if (title === "") {
      showNotice(dispatch, t("chat.enterChatName"));
      return;
    }
    set("conversationActionId", conversationId);
    try {
      applyConversationPatch(dispatch, await client.renameConversation(conversationId, title));
      cancelConversationRename();
    } catch (error) {
      showError(dispatch, error);
    } finally {
      set("conversationActionId", null);
    }
  }

  return { beginConversationRename, cancelConversationRename, renameConversation };
}
