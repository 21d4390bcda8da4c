// What the transcript shows of the runs: which run goes under which message, which answers it owns, and
// the values derived from the open conversation. Recomputed only when the detail changes.
import type { Approval, ConversationDetail, Message, Run } from "../../foundation/runtime";
import { stripAttachmentMarkers } from "./messages/attachmentMarkers";
import { currentActiveRun } from "../runs/currentActiveRun";
import { activeRunStatuses } from "../runs/runStatuses";
import { runTriggerMessageId } from "../runs/runTrigger";

export interface GroupedRun {
  run: Run;
  /** The run's assistant messages, in message order; they show after its timeline, not at their own place. */
  answers: Message[];
}

export interface RunGrouping {
  byMessage: ReadonlyMap<string, GroupedRun[]>;
  /** Visible runs whose trigger message is not in the detail. */
  orphaned: Run[];
  /** Ids of the answers that a grouped run shows. */
  owned: ReadonlySet<string>;
}

const endedBadly = new Set(["failed", "cancelled", "interrupted"]);

/** A succeeded run without side effects has no timeline. */
export function isVisibleRun(run: Run): boolean {
  if (activeRunStatuses.has(run.status) || endedBadly.has(run.status) || run.error_code || run.error_message) return true;
  return typeof run.side_effect_event_count !== "number" || run.side_effect_event_count > 0;
}

export function groupRuns(detail: ConversationDetail): RunGrouping {
  const messageIds = new Set(detail.messages.map((message) => message.id));
  const byMessage = new Map<string, GroupedRun[]>();
  const orphaned: Run[] = [];
  const owned = new Set<string>();
  const visible = detail.runs.filter(isVisibleRun).sort((a, b) => a.sequence - b.sequence);
  for (const run of visible) {
    const triggerId = runTriggerMessageId(run, detail.messages);
    if (!messageIds.has(triggerId)) {
      orphaned.push(run);
      continue;
    }
    const answers = detail.messages.filter((message) => message.role === "assistant" && message.run_id === run.id);
    for (const answer of answers) owned.add(answer.id);
    byMessage.set(triggerId, [...(byMessage.get(triggerId) ?? []), { run, answers }]);
  }
  return { byMessage, orphaned, owned };
}

/** The answer of a run that its transcript item is keyed by: its id, and its place among the run's answers. */
export interface RunItemHolder {
  id: string;
  index: number;
}

/**
 * The transcript's key for each message: its id, but one answer of each run is keyed by its run, so that the
 * answer streamed in gives way to the stored one under one key as its run finishes, and the view goes on as it
 * was (its elements, its built sections, its measured height) rather than being built again from nothing. The
 * answer holding the key keeps it while it is there (`previous`, the holders of the messages shown before);
 * once it is gone, the answer that took its place among the run's answers takes it (the stored answer takes
 * the streamed one's slot, see mergeRunAnswer); a run seen for the first time gives it to its last answer,
 * which the streamed text goes to.
 */
export function messageItemKeys(
  messages: readonly Message[],
  previous: ReadonlyMap<string, RunItemHolder> = new Map(),
): { keyOf: (message: Message) => string; holders: ReadonlyMap<string, RunItemHolder> } {
  const answers = new Map<string, Message[]>();
  for (const message of messages) {
    if (message.role === "assistant" && message.run_id) answers.set(message.run_id, [...(answers.get(message.run_id) ?? []), message]);
  }
  const holders = new Map<string, RunItemHolder>();
  for (const [runId, runAnswers] of answers) {
    const held = previous.get(runId);
    let index = held ? runAnswers.findIndex((answer) => answer.id === held.id) : -1;
    if (index < 0) index = held ? Math.min(held.index, runAnswers.length - 1) : runAnswers.length - 1;
    holders.set(runId, { id: runAnswers[index]!.id, index });
  }
  const keyOf = (message: Message) =>
    message.role === "assistant" && message.run_id && holders.get(message.run_id)?.id === message.id ? `answer-of:${message.run_id}` : message.id;
  return { keyOf, holders };
}

export function waitingApprovals(detail: ConversationDetail): Approval[] {
  const waiting = new Set(detail.runs.filter((run) => run.status === "waiting_approval").map((run) => run.id));
  return detail.approvals.filter((approval) => approval.status === "pending" && waiting.has(approval.run_id));
}

/**
 * The run the transcript follows live: the active run, or while the conversation runs a stand-in for a run
 * that is not loaded yet. A known active run missing from a conversation that has older runs gets none, so
 * the activity line speaks for it until it is loaded; an older run must not stand in for it.
 */
export function liveRun(detail: ConversationDetail, activeRunId: string | null, isRunning: boolean): Run | null {
  const activeId = activeRunId ?? currentActiveRun(detail.runs)?.id ?? null;
  const active = activeId === null ? null : (detail.runs.find((run) => run.id === activeId) ?? null);
  if (active && (!isRunning || activeRunStatuses.has(active.status))) return active;
  if (!isRunning) return active;
  const status = detail.conversation.active_run_status ?? "running";
  if (active) return { ...active, status };
  if (activeId === null) {
    const newest = detail.runs.reduce<Run | null>((best, run) => (best === null || run.sequence > best.sequence ? run : best), null);
    return newest && { ...newest, status };
  }
  if (detail.runs.length > 0) return null;
  const lastUser = detail.messages.findLast((message) => message.role === "user");
  return {
    id: activeId,
    trigger_message_id: lastUser?.id ?? "",
    status,
    sequence: Math.max(0, ...detail.runs.map((run) => run.sequence)) + 1,
    error_code: null,
    error_message: null,
    started_at: null,
    finished_at: null,
    capability_summary: null,
    side_effect_event_count: 0,
  };
}

/** User messages whose run waits in the queue. */
export function queueCount(detail: ConversationDetail): number {
  const queued = detail.runs.filter((run) => run.status === "queued");
  return detail.messages.filter(
    (message) => message.role === "user" && queued.some((run) => message.run_id === run.id || message.id === run.trigger_message_id),
  ).length;
}

/** Only the last user message of an idle, active conversation can be edited, when it has text. */
export function editableMessageId(detail: ConversationDetail, isRunning: boolean): string | null {
  if (isRunning || detail.conversation.lifecycle_state === "archived") return null;
  const last = detail.messages.findLast((message) => message.role === "user");
  return last && stripAttachmentMarkers(last.content) !== "" ? last.id : null;
}

/** The user's texts, newest first, for browsing in the composer. */
// By the message itself (a changed message is a new object): the history is asked for at each delta of an
// answer, and a long message is not searched for markers again each time.
const historyTexts = new WeakMap<Message, string>();
function historyText(message: Message): string {
  let text = historyTexts.get(message);
  if (text === undefined) historyTexts.set(message, (text = stripAttachmentMarkers(message.content)));
  return text;
}

export function messageHistory(detail: ConversationDetail): string[] {
  return detail.messages
    .filter((message) => message.role === "user")
    .map(historyText)
    .filter((text) => text !== "")
    .reverse();
}

export function showsActivityLine(isRunning: boolean, approvalCards: number, live: Run | null): boolean {
  return isRunning && approvalCards === 0 && (live === null || !isVisibleRun(live));
}
