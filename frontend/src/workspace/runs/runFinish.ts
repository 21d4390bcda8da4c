// The end of a watch: the conversation is reloaded, and the run is watched again, the next active run is
// watched, or the conversation stops counting as running.
import { errorMessage } from "../../foundation/errorMessage";
import type { ConversationDetail } from "../../foundation/runtime";
import { currentActiveRun } from "./currentActiveRun";
import { withFinishedRun } from "./detailUpdates";
import { refreshConversationDetail } from "./refreshConversationDetail";
import type { RunControllerContext } from "./runControllerContext";
import { settleRun, type RunWatch } from "./runWatchState";

export const rewatchDelayMs = 750;

/** Watches the run again after a pause; the new watch starts without a last sequence and with no text. */
function scheduleRewatch(context: RunControllerContext, watch: RunWatch): void {
  const { conversationId, runId, generation } = watch;
  watch.followUpScheduled = true;
  context.clearTimer(runId);
  context.state.timers.set(
    runId,
    setTimeout(() => {
      context.state.timers.delete(runId);
      if (context.isCurrent(generation)) context.watchRun(conversationId, runId);
    }, rewatchDelayMs),
  );
}

const isOffline = () => typeof navigator !== "undefined" && navigator.onLine === false;

/** Runs at most once per watch. */
export async function finishRunWatch(context: RunControllerContext, watch: RunWatch, preloaded?: ConversationDetail): Promise<void> {
  const { conversationId, runId, generation, terminalStatus } = watch;
  if (watch.finished || !context.isCurrent(generation)) return;
  watch.finished = true;
  const { state } = context;
  if (watch.terminalSeen) context.dispatch({ type: "MARK_CONVERSATION_RUN", conversationId, active: false, runId });
  context.clearTimer(runId);
  if (terminalStatus !== null) settleRun(context, conversationId, runId, terminalStatus);
  state.streams.get(runId)?.close();
  state.streams.delete(runId);
  context.inputs().watchedRunIdsRef.current.delete(runId);
  state.lastSequence.delete(runId);
  context.dispatch({ type: "INCREMENT_WORKSPACE_REVISION" });

  try {
    const loaded = preloaded ?? (await refreshConversationDetail(conversationId, context.inputs().client));
    if (!context.isCurrent(generation)) return;
    if (context.isSelected(conversationId)) {
      context.updateDetail(conversationId, (open) => withFinishedRun(open, loaded, runId, terminalStatus));
    }
    await context.inputs().refreshConversationList(loaded.conversation.project_id);
    if (!context.isCurrent(generation)) return;
    const next = currentActiveRun(loaded.runs);
    if (next && (next.id !== runId || !watch.terminalSeen)) {
      if (next.id === runId) {
        scheduleRewatch(context, watch);
      } else {
        watch.followUpScheduled = true;
        context.watchRun(conversationId, next.id);
      }
    }
  } catch (error) {
    if (!context.isCurrent(generation)) return;
    // A lost connection or a timed-out read before the run's end: try again shortly, for as long as it takes.
    if (!watch.terminalSeen && (isOffline() || error instanceof TypeError)) {
      scheduleRewatch(context, watch);
    } else {
      context.notice(conversationId, context.inputs().t("chat.runRefreshFailed", { message: errorMessage(error) }));
    }
  } finally {
    if (context.isCurrent(generation) && !watch.followUpScheduled) {
      context.dispatch({ type: "MARK_CONVERSATION_RUN", conversationId, active: false, runId });
    }
  }
}
