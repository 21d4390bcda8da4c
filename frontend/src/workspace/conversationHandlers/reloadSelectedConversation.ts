// Reading the selected conversation again when the runtime reports a change to it.
import type { HandlerDeps } from "./handlerDeps";
import { mergeIntoVisibleList } from "./applyConversationPatch";
import { markCurrentActiveRun } from "./markCurrentActiveRun";

/** Silent: a failed re-read changes nothing, and the next event tries again. */
export function createSelectedConversationReload({ dispatch, client, actions, runController, selectedConversationIdRef }: HandlerDeps) {
  return async function reloadSelectedConversation(conversationId: string): Promise<void> {
    try {
      const detail = await client.conversation(conversationId);
      if (selectedConversationIdRef.current !== conversationId) return;
      dispatch({ type: "SET_CONVERSATION", value: detail });
      markCurrentActiveRun(dispatch, runController.ensureRunWatched, detail);
      mergeIntoVisibleList(dispatch, detail.conversation);
      void actions.refreshConversationList(detail.conversation.project_id, detail.conversation.lifecycle_state).catch(() => {});
    } catch {
      // The workspace sync reads everything again soon.
    }
  };
}
