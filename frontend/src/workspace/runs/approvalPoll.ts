// While a run waits on an approval, the conversation is read every second until nothing of the run is
// pending, so that a decision made elsewhere shows without an event.
import { hasPendingApproval } from "./detailUpdates";
import { refreshConversationDetail } from "./refreshConversationDetail";
import { applyLoadedDetail, type RunControllerContext } from "./runControllerContext";
import type { RunWatch } from "./runWatchState";

export const approvalPollIntervalMs = 1000;

const pollEnded = (context: RunControllerContext, watch: RunWatch) =>
  watch.finished || watch.pollStopped || !context.isCurrent(watch.generation);

/** Whether to poll again. */
async function pollOnce(context: RunControllerContext, watch: RunWatch): Promise<boolean> {
  const { conversationId, runId } = watch;
  const version = context.state.approvalVersions.get(conversationId);
  try {
    const loaded = await refreshConversationDetail(conversationId, context.inputs().client);
    // A newer approval update supersedes this read, and ends the poll.
    if (pollEnded(context, watch) || context.state.approvalVersions.get(conversationId) !== version) return false;
    if (context.isSelected(conversationId)) applyLoadedDetail(context, conversationId, loaded);
    if (!hasPendingApproval(loaded.approvals, runId)) {
      stopApprovalPoll(context, watch);
      return false;
    }
  } catch {
    // The next round tries again.
  }
  return !pollEnded(context, watch);
}

async function poll(context: RunControllerContext, watch: RunWatch): Promise<void> {
  context.clearTimer(watch.runId);
  if (pollEnded(context, watch)) {
    watch.pollActive = false;
    return;
  }
  if (!(await pollOnce(context, watch))) {
    watch.pollActive = false;
    return;
  }
  context.state.timers.set(
    watch.runId,
    setTimeout(() => void poll(context, watch), approvalPollIntervalMs),
  );
}

/** One poll per watch; once stopped it does not start again within the watch. */
export function startApprovalPoll(context: RunControllerContext, watch: RunWatch): void {
  if (watch.pollActive || watch.pollStopped) return;
  watch.pollActive = true;
  void poll(context, watch);
}

export function stopApprovalPoll(context: RunControllerContext, watch: RunWatch): void {
  watch.pollStopped = true;
  context.clearTimer(watch.runId);
}
