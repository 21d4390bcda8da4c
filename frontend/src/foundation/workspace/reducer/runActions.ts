// Actions that keep the bookkeeping of followed runs and the run status shown in the lists.
import type { Conversation, ConversationDetail } from "../../runtime";
import type { ActionPerform } from "../workspaceAction";
import type { WorkspaceState } from "../workspaceState";
import { mapCachedLists, mapEntries } from "./conversationCache";

const progressingStatuses: ReadonlySet<string> = new Set(["queued", "resolving", "resuming", "running"]);
const busyOtherRunStatuses: ReadonlySet<string> = new Set(["resolving", "resuming", "running", "waiting_approval"]);
const isProgressing = (status: string | null | undefined) => status != null && progressingStatuses.has(status);

/** Sets the run status of every listed entry of `conversationId` (only those `applies` to), keeping
 * lists without such an entry shared. */
function withListStatus(
  state: WorkspaceState,
  conversationId: string,
  status: string | null,
  applies: (entry: Conversation) => boolean = () => true,
): Pick<WorkspaceState, "conversations" | "conversationLists"> {
  const update = (list: readonly Conversation[]) =>
    list.some((entry) => entry.id === conversationId && applies(entry))
      ? mapEntries(list, conversationId, (entry) => (applies(entry) ? { ...entry, active_run_status: status } : entry))
      : list;
  return {
    conversations: update(state.conversations),
    conversationLists: mapCachedLists(state.conversationLists, update),
  };
}

function openDetailOf(state: WorkspaceState, conversationId: string): ConversationDetail | null {
  return state.conversation?.conversation.id === conversationId ? state.conversation : null;
}

/** Whether the open detail says that run `runId` may not be shown as running yet. */
function detailHoldsBack(detail: ConversationDetail, runId: string): boolean {
  const run = detail.runs.find((candidate) => candidate.id === runId);
  if (!run || !isProgressing(run.status)) return true;
  if (detail.approvals.some((approval) => approval.run_id === runId && approval.status === "pending")) return true;
  if (detail.runs.some((other) => other.id !== runId && busyOtherRunStatuses.has(other.status))) return true;
  const listed = detail.conversation.active_run_status;
  return listed !== null && !isProgressing(listed);
}

export const runActions = {
  ADVANCE_RUN_PROGRESS: (state, { conversationId, runId }) => {
    if (state.activeRunIdsByConversation.get(conversationId) !== runId) return undefined;
    const detail = openDetailOf(state, conversationId);
    if (detail && detailHoldsBack(detail, runId)) return undefined;

    const needsAdvancing = (entry: Conversation) =>
      entry.id === conversationId && isProgressing(entry.active_run_status) && entry.active_run_status !== "running";
    const anyEntryNeedsAdvancing =
      state.conversations.some(needsAdvancing) ||
      [...state.conversationLists.values()].some((lists) => [...lists.values()].some((list) => list.some(needsAdvancing)));
    const detailShowsRunning =
      !detail ||
      (detail.conversation.active_run_status === "running" &&
        detail.runs.find((run) => run.id === runId)?.status === "running");
    if (detailShowsRunning && !anyEntryNeedsAdvancing) return undefined;

    return {
      ...withListStatus(state, conversationId, "running", needsAdvancing),
      ...(detail && {
        conversation: {
          ...detail,
          conversation: { ...detail.conversation, active_run_status: "running" },
          runs: detail.runs.map((run) => (run.id === runId ? { ...run, status: "running" } : run)),
        },
      }),
    };
  },

  SET_CONVERSATION_RUN_STATUS: (state, { conversationId, status }) => {
    const detail = openDetailOf(state, conversationId);
    return {
      ...withListStatus(state, conversationId, status),
      ...(detail && { conversation: { ...detail, conversation: { ...detail.conversation, active_run_status: status } } }),
    };
  },

  MARK_CONVERSATION_RUN: (state, { conversationId, active, runId }) => {
    const followed = state.activeRunIdsByConversation.get(conversationId);
    // The end of a run that another run has since replaced says nothing about the conversation.
    if (!active && runId !== undefined && followed !== undefined && followed !== runId) return undefined;

    const changes: Partial<WorkspaceState> = {};
    if (active !== state.runningConversationIds.has(conversationId)) {
      const running = new Set(state.runningConversationIds);
      if (active) running.add(conversationId);
      else running.delete(conversationId);
      changes.runningConversationIds = running;
    }
    if (active && runId !== undefined && followed !== runId) {
      changes.activeRunIdsByConversation = new Map(state.activeRunIdsByConversation).set(conversationId, runId);
    } else if (!active && followed !== undefined) {
      const runs = new Map(state.activeRunIdsByConversation);
      runs.delete(conversationId);
      changes.activeRunIdsByConversation = runs;
    }
    if (!active && runId !== undefined && state.cancellingRunIds.has(runId)) {
      const cancelling = new Set(state.cancellingRunIds);
      cancelling.delete(runId);
      changes.cancellingRunIds = cancelling;
    }
    return changes;
  },
} satisfies { [T in "ADVANCE_RUN_PROGRESS" | "SET_CONVERSATION_RUN_STATUS" | "MARK_CONVERSATION_RUN"]: ActionPerform<T> };
