// Reading the selected conversation again when the runtime reports a change to it.
import { startTransition } from "react";
import type { Run } from "../../foundation/runtime";
import { keepUnchanged } from "../runs/detailUpdates";
import type { HandlerDeps } from "./handlerDeps";
import { mergeIntoVisibleList } from "./applyConversationPatch";
import { markCurrentActiveRun } from "./markCurrentActiveRun";

/** A run that the change report names as active. */
export type AnnouncedRun = Pick<Run, "id" | "status">;

/** Silent: a failed re-read changes nothing, and the next event tries again. */
export function createSelectedConversationReload({ dispatch, client, actions, runController, selectedConversationIdRef }: HandlerDeps) {
  return async function reloadSelectedConversation(conversationId: string, announced: AnnouncedRun | null = null): Promise<void> {
    try {
      const detail = await client.conversation(conversationId);
      if (selectedConversationIdRef.current !== conversationId) return;
      // Nobody waits on a re-read the runtime asked for: its render gives way to input and frames (a streaming
      // answer's grown text, which waits in a transition, would otherwise be rendered with it in one piece).
      // Merged into the detail shown then: what did not change keeps its identity (its memoised view), and an
      // answer still streaming keeps what has streamed beyond the read.
      startTransition(() => {
        dispatch({ type: "SET_CONVERSATION", value: detail, transform: (open) => keepUnchanged(open, detail) });
        const { ensureRunWatched } = runController;
        if (!markCurrentActiveRun(dispatch, ensureRunWatched, conversationId, detail.runs) && announced && detail.conversation.active_run_status) {
          // Counted as running before its run is listed: the report names the run to follow and to stop.
          markCurrentActiveRun(dispatch, ensureRunWatched, conversationId, [announced]);
        }
        mergeIntoVisibleList(dispatch, detail.conversation);
      });
      void actions.refreshConversationList(detail.conversation.project_id, detail.conversation.lifecycle_state, { background: true }).catch(() => {});
    } catch {
      // The workspace sync reads everything again soon.
    }
  };
}
