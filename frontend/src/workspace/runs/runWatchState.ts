// The state of one run watch and the settling of a run's status: what the watch and its parts (the approval
// poll, the finish, a cancel) share, so that they need not import one another.
import { conversationStatusAfter, withSettledRun } from "./detailUpdates";
import type { RunControllerContext } from "./runControllerContext";

/** The state of one watch; a later watch of the same run starts afresh. */
export interface RunWatch {
  conversationId: string;
  runId: string;
  generation: number;
  finished: boolean;
  terminalSeen: boolean;
  terminalStatus: string | null;
  followUpScheduled: boolean;
  text: string;
  pollStopped: boolean;
  pollActive: boolean;
}

/** Marks the run settled with its status, in the open conversation and in the conversation list. */
export function settleRun(context: RunControllerContext, conversationId: string, runId: string, status: string | null): void {
  if (context.isSelected(conversationId)) {
    const now = new Date().toISOString();
    context.updateDetail(conversationId, (detail) => withSettledRun(detail, runId, status, now));
  }
  if (status === null) return;
  context.dispatch({ type: "SET_CONVERSATION_RUN_STATUS", conversationId, status: conversationStatusAfter(status, runId, context.openRuns(conversationId)) });
}
