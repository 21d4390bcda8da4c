// Stopping the selected conversation's active run; the reload afterwards decides what happened.
import { errorMessage } from "../../foundation/errorMessage";
import { cancelTimeoutMs } from "../../foundation/runtime";
import { currentActiveRun } from "./currentActiveRun";
import { keepUnchanged } from "./detailUpdates";
import type { RunControllerContext } from "./runControllerContext";
import { settleRun } from "./runWatchState";

/**
 * The stop's own time limit. The client's request gives up at the same moment with the platform's
 * TimeoutError; either way the user reads that the stop did not finish.
 */
function raceStopTimer<T>(request: Promise<T>, message: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      const error = new Error(message);
      error.name = "AbortError";
      reject(error);
    }, cancelTimeoutMs);
  });
  return Promise.race([request, timeout]).finally(() => clearTimeout(timer));
}

function isStopTimeout(error: unknown): boolean {
  const name = typeof error === "object" && error !== null ? (error as { name?: unknown }).name : undefined;
  return name === "AbortError" || name === "TimeoutError";
}

export async function cancelSelectedRun(context: RunControllerContext): Promise<void> {
  const inputs = context.inputs();
  const detail = inputs.stateRef.current.conversation;
  const runId = inputs.selectedConversationActiveRunId;
  if (!context.state.mounted || !detail || runId === null || inputs.isCancellingSelectedRun) return;
  const conversationId = detail.conversation.id;
  const generation = context.state.generation;
  const cancelling = () => inputs.stateRef.current.cancellingRunIds;
  context.dispatch({ type: "SET", key: "cancellingRunIds", value: new Set([...cancelling(), runId]) });

  let failure: unknown = null;
  try {
    await raceStopTimer(inputs.client.cancel(runId), inputs.t("chat.stopTimedOut"));
  } catch (error) {
    failure = error;
  }
  if (!context.isCurrent(generation)) return;
  try {
    const loaded = await inputs.client.conversation(conversationId);
    if (!context.isCurrent(generation)) return;
    if (context.isSelected(conversationId)) {
      context.dispatch({ type: "SET_CONVERSATION", value: keepUnchanged(inputs.stateRef.current.conversation, loaded) });
    }
    if (currentActiveRun(loaded.runs)?.id !== runId) {
      context.dispatch({ type: "MARK_CONVERSATION_RUN", conversationId, active: false, runId });
      // The run is over, so the stop counts as done however its request went.
      failure = null;
    } else {
      settleRun(context, conversationId, runId, null);
    }
  } catch {
    if (context.isCurrent(generation)) settleRun(context, conversationId, runId, null);
  } finally {
    if (context.isCurrent(generation)) {
      if (cancelling().has(runId)) {
        const rest = new Set(cancelling());
        rest.delete(runId);
        context.dispatch({ type: "SET", key: "cancellingRunIds", value: rest });
      }
      if (failure !== null) {
        context.notice(conversationId, isStopTimeout(failure) ? inputs.t("chat.stopTimedOut") : errorMessage(failure));
      }
    }
  }
}
