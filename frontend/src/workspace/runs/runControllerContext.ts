// What every part of the run controller shares: the newest inputs, the state kept across renders, and the
// guarded ways to change the store.
import type { RefObject } from "react";
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import type { MessageParams } from "../../foundation/i18n/interpolate";
import type { Approval, ConversationDetail, Run, RuntimeClient, StreamHandle } from "../../foundation/runtime";
import type { WorkspaceAction, WorkspaceDispatch } from "../../foundation/workspace/workspaceAction";
import type { WorkspaceState } from "../../foundation/workspace/workspaceState";
import { currentActiveRun } from "./currentActiveRun";
import { keepUnchanged } from "./detailUpdates";
import type { PendingResult } from "./mergePendingResults";
import type { RunStreamHub } from "./runStreams";
import { upsertApproval } from "./upsertApproval";

export type SendMessage = RuntimeClient["send"];

export interface RunControllerInputs {
  /** The store as it is now; read after every await instead of a rendered state. */
  stateRef: RefObject<WorkspaceState>;
  dispatch: WorkspaceDispatch;
  selectedConversationIdRef: RefObject<string | null>;
  /** Runs that have a watch; owned by the shell, written only by the controller. */
  watchedRunIdsRef: RefObject<Set<string>>;
  shouldFollowTranscriptRef: RefObject<boolean>;
  /** Send results kept until the conversation's detail is next loaded. */
  pendingConversationResultsRef?: RefObject<Map<string, PendingResult[]>>;
  refreshConversationList(projectId: string): Promise<unknown>;
  isArchivedConversation: boolean;
  /** The run that Stop cancels. */
  selectedConversationActiveRunId: string | null;
  isCancellingSelectedRun: boolean;
  sendMessage?: SendMessage;
  /** The runtime operations used besides sending; the page's client unless a test gives its own. */
  client?: Pick<RuntimeClient, "conversation" | "cancel" | "send">;
  /** Where run events come from; the page's shared hub unless a test gives its own. */
  runStreams?: RunStreamHub;
}

export interface ResolvedInputs extends RunControllerInputs {
  sendMessage: SendMessage;
  client: Pick<RuntimeClient, "conversation" | "cancel" | "send">;
  runStreams: RunStreamHub;
  t(key: TranslationKey, params?: MessageParams): string;
}

/** Kept across renders, never in the store. */
export interface ControllerState {
  mounted: boolean;
  /** Raised on mount and on reset; a continuation started under another generation does nothing. */
  generation: number;
  streams: Map<string, StreamHandle>;
  /** At most one per run: the re-watch delay or the approval poll. */
  timers: Map<string, ReturnType<typeof setTimeout>>;
  lastSequence: Map<string, number>;
  approvalVersions: Map<string, number>;
}

export interface RunControllerContext {
  inputs(): ResolvedInputs;
  state: ControllerState;
  isCurrent(generation: number): boolean;
  isSelected(conversationId: string): boolean;
  dispatch(action: WorkspaceAction): void;
  /** Changes the open detail when it is this conversation; the caller decides whether it must be selected. */
  updateDetail(conversationId: string, update: (detail: ConversationDetail) => ConversationDetail): void;
  /** The runs of the open detail when it is this conversation, else none. */
  openRuns(conversationId: string): readonly Run[];
  /** The notice, when the conversation is selected. */
  notice(conversationId: string, text: string): void;
  clearTimer(runId: string): void;
  watchRun(conversationId: string, runId: string): void;
  applyApprovalUpdate(conversationId: string, approval: Approval): number;
}

export function createControllerContext(
  inputs: () => ResolvedInputs,
  watchRun: (context: RunControllerContext, conversationId: string, runId: string) => void,
): RunControllerContext {
  const state: ControllerState = {
    mounted: false,
    generation: 0,
    streams: new Map(),
    timers: new Map(),
    lastSequence: new Map(),
    approvalVersions: new Map(),
  };
  const openDetail = (conversationId: string) => {
    const open = inputs().stateRef.current.conversation;
    return open?.conversation.id === conversationId ? open : null;
  };
  const context: RunControllerContext = {
    inputs,
    state,
    isCurrent: (generation) => state.mounted && state.generation === generation,
    isSelected: (conversationId) => inputs().selectedConversationIdRef.current === conversationId,
    dispatch: (action) => inputs().dispatch(action),
    updateDetail(conversationId, update) {
      if (openDetail(conversationId) === null) return;
      context.dispatch({
        type: "SET_CONVERSATION",
        value: null,
        transform: (detail) => (detail.conversation.id === conversationId ? update(detail) : detail),
      });
    },
    openRuns: (conversationId) => openDetail(conversationId)?.runs ?? [],
    notice(conversationId, text) {
      if (context.isSelected(conversationId)) context.dispatch({ type: "SET", key: "notice", value: text });
    },
    clearTimer(runId) {
      const timer = state.timers.get(runId);
      if (timer !== undefined) clearTimeout(timer);
      state.timers.delete(runId);
    },
    watchRun: (conversationId, runId) => watchRun(context, conversationId, runId),
    applyApprovalUpdate(conversationId, approval) {
      const version = (state.approvalVersions.get(conversationId) ?? 0) + 1;
      state.approvalVersions.set(conversationId, version);
      if (context.isSelected(conversationId)) {
        context.updateDetail(conversationId, (detail) => ({ ...detail, approvals: upsertApproval(detail.approvals, approval) }));
      }
      return version;
    },
  };
  return context;
}

/** Unmount: every watch, timer and stream of this mount ends, and nothing started under it applies. */
export function resetController(context: RunControllerContext): void {
  const { state } = context;
  const inputs = context.inputs();
  state.mounted = false;
  state.generation += 1;
  inputs.watchedRunIdsRef.current.clear();
  state.lastSequence.clear();
  state.approvalVersions.clear();
  inputs.pendingConversationResultsRef?.current.clear();
  for (const stream of state.streams.values()) stream.close();
  state.streams.clear();
  for (const timer of state.timers.values()) clearTimeout(timer);
  state.timers.clear();
}

/**
 * A loaded detail as the open one, with the conversation's run status as it tells it: its own, else its
 * current active run's.
 */
export function applyLoadedDetail(context: RunControllerContext, conversationId: string, loaded: ConversationDetail): void {
  const open = context.inputs().stateRef.current.conversation;
  context.dispatch({ type: "SET_CONVERSATION", value: keepUnchanged(open, loaded) });
  const status = loaded.conversation.active_run_status ?? currentActiveRun(loaded.runs)?.status ?? null;
  context.dispatch({ type: "SET_CONVERSATION_RUN_STATUS", conversationId, status });
}
