// Following one run over its event stream: each event is filtered by sequence and handled in a fixed order.
// The watch drives its parts (the approval poll, the finish); they share only its state, from runWatchState.
import { startTransition } from "react";
import type { RunEvent } from "../../foundation/runtime";
import { isObject } from "../../foundation/runtime/records/check";
import { startApprovalPoll, stopApprovalPoll } from "./approvalPoll";
import { applyLoadedDetail, type RunControllerContext } from "./runControllerContext";
import { finishRunWatch } from "./runFinish";
import { sideEffectEventKinds, workspaceChangingToolKinds } from "./runStatuses";
import { approvalOfRun } from "./normalizeApproval";
import { withSideEffect, withStreamedText } from "./detailUpdates";
import { settleRun, type RunWatch } from "./runWatchState";

const terminalStatusOf: Readonly<Record<string, string>> = { completed: "succeeded", cancelled: "cancelled", error: "failed" };

/** True when the project's files may have changed: a tool result without a detail, or one of a writing kind. */
export function bumpsWorkspaceRevision(payload: Record<string, unknown>): boolean {
  const detail = payload.detail;
  return !isObject(detail) || (typeof detail.kind === "string" && workspaceChangingToolKinds.has(detail.kind));
}

const hasText = (payload: Record<string, unknown>) => typeof payload.text === "string" && payload.text !== "";

function showsProgress(event: RunEvent, runId: string): boolean {
  if (event.kind === "run.status") return event.payload.run_id === runId && event.payload.status === "running";
  return (event.kind === "assistant_delta" || event.kind === "assistant_reasoning") && hasText(event.payload);
}

export function watchRun(context: RunControllerContext, conversationId: string, runId: string): void {
  const watched = context.inputs().watchedRunIdsRef.current;
  if (!context.state.mounted || watched.has(runId)) return;
  const watch: RunWatch = {
    conversationId,
    runId,
    generation: context.state.generation,
    finished: false,
    terminalSeen: false,
    terminalStatus: null,
    followUpScheduled: false,
    text: "",
    pollStopped: false,
    pollActive: false,
  };
  watched.add(runId);
  context.dispatch({ type: "MARK_CONVERSATION_RUN", conversationId, active: true, runId });
  const handle = context.inputs().runStreams.subscribe(runId, (event) => handleRunEvent(context, watch, event));
  // The shared connection may have replayed a whole finished run while subscribing.
  if (watch.finished || !context.isCurrent(watch.generation)) handle.close();
  else context.state.streams.set(runId, handle);
}

function streamAssistantText(context: RunControllerContext, watch: RunWatch): void {
  if (!context.isSelected(watch.conversationId)) return;
  const now = new Date().toISOString();
  const text = watch.text;
  // Rendered in slices that give way to input and frames: a long answer's update can take longer than a frame.
  startTransition(() => context.updateDetail(watch.conversationId, (detail) => withStreamedText(detail, watch.runId, text, now)));
}

function applyApprovalEvent(context: RunControllerContext, watch: RunWatch, event: RunEvent): void {
  const { conversationId, runId, generation } = watch;
  const approval = approvalOfRun(event.payload, runId, event.kind);
  if (!approval) {
    context.notice(conversationId, context.inputs().t("chat.invalidApprovalEvent"));
    return;
  }
  const version = context.applyApprovalUpdate(conversationId, approval);
  if (!context.isSelected(conversationId)) return;
  const stillApplies = () =>
    context.isCurrent(generation) && context.isSelected(conversationId) && context.state.approvalVersions.get(conversationId) === version;
  context
    .inputs()
    .client.conversation(conversationId)
    .then(
      (loaded) => {
        if (stillApplies()) applyLoadedDetail(context, conversationId, loaded);
      },
      () => {
        if (stillApplies()) context.notice(conversationId, context.inputs().t("chat.approvalSyncFailed"));
      },
    );
}

export function handleRunEvent(context: RunControllerContext, watch: RunWatch, event: RunEvent): void {
  const { conversationId, runId } = watch;
  if (watch.finished || !context.isCurrent(watch.generation)) return;
  if (event.sequence !== null) {
    if (event.sequence <= (context.state.lastSequence.get(runId) ?? 0)) return;
    context.state.lastSequence.set(runId, event.sequence);
  }
  const terminalStatus = terminalStatusOf[event.kind];
  if (terminalStatus !== undefined) {
    watch.terminalSeen = true;
    watch.terminalStatus = terminalStatus;
  }
  if (!watch.terminalSeen && showsProgress(event, runId)) context.dispatch({ type: "ADVANCE_RUN_PROGRESS", conversationId, runId });
  if (event.kind === "assistant_delta" && typeof event.payload.text === "string") {
    watch.text += event.payload.text;
    streamAssistantText(context, watch);
  }
  if (sideEffectEventKinds.has(event.kind) && context.isSelected(conversationId)) {
    context.updateDetail(conversationId, (detail) => withSideEffect(detail, runId));
  }
  if (event.kind === "approval_required") {
    settleRun(context, conversationId, runId, "waiting_approval");
    applyApprovalEvent(context, watch, event);
    startApprovalPoll(context, watch);
  } else if (event.kind === "approval_resolved") {
    applyApprovalEvent(context, watch, event);
    stopApprovalPoll(context, watch);
  } else if (event.kind === "tool.completed" && bumpsWorkspaceRevision(event.payload)) {
    context.dispatch({ type: "INCREMENT_WORKSPACE_REVISION" });
  } else if (event.kind === "error") {
    const message = event.payload.message;
    context.notice(conversationId, typeof message === "string" ? message : context.inputs().t("chat.runFailed"));
  }
  if (watch.terminalSeen || event.kind === "end") void finishRunWatch(context, watch);
}
