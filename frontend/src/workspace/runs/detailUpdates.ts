// What the run controller changes in the open conversation. Each update replaces only the messages and
// runs it changes, so that every other message keeps its identity and its memoised view stays as it is.
import type { Approval, ConversationDetail, Message, Run } from "../../foundation/runtime";
import { currentActiveRun } from "./currentActiveRun";
import { mergeRunAnswer } from "./mergeRunAnswer";
import { activeRunStatuses } from "./runStatuses";
import { insertAfterTrigger } from "./runTrigger";

/** The list with each entry mapped, or the very list when no entry changed. */
function mapChanged<T>(list: readonly T[], change: (entry: T) => T): readonly T[] {
  let changed = false;
  const mapped = list.map((entry) => {
    const next = change(entry);
    if (next !== entry) changed = true;
    return next;
  });
  return changed ? mapped : list;
}

function withLists(detail: ConversationDetail, messages: readonly Message[], runs: readonly Run[]): ConversationDetail {
  return messages === detail.messages && runs === detail.runs ? detail : { ...detail, messages: [...messages], runs: [...runs] };
}

const isAnswerOf = (message: Message, runId: string) => message.role === "assistant" && message.run_id === runId;

export const hasPendingApproval = (approvals: readonly Approval[], runId: string) =>
  approvals.some((approval) => approval.run_id === runId && approval.status === "pending");

export function withActiveRunStatus(detail: ConversationDetail, status: string | null): ConversationDetail {
  return detail.conversation.active_run_status === status ? detail : { ...detail, conversation: { ...detail.conversation, active_run_status: status } };
}

/**
 * A loaded detail whose messages and runs reuse the current objects that are equal to the loaded ones. An
 * answer still streaming in the current detail keeps its place and the text streamed so far: a read made
 * while its run goes on holds less of it, or none yet, and the answer would shrink or vanish until the next
 * delta, its view built again from nothing twice.
 */
export function keepUnchanged(current: ConversationDetail | null, loaded: ConversationDetail): ConversationDetail {
  if (!current || current.conversation.id !== loaded.conversation.id) return loaded;
  const reuse = <T extends { id: string }>(previous: readonly T[], next: readonly T[]): T[] => {
    const byId = new Map(previous.map((entry) => [entry.id, entry]));
    return next.map((entry) => {
      const old = byId.get(entry.id);
      return old && JSON.stringify(old) === JSON.stringify(entry) ? old : entry;
    });
  };
  let kept: ConversationDetail = { ...loaded, messages: reuse(current.messages, loaded.messages), runs: reuse(current.runs, loaded.runs) };
  const streamingRuns = new Set(current.messages.flatMap((message) => (message.role === "assistant" && message.state === "streaming" && message.run_id ? [message.run_id] : [])));
  for (const runId of streamingRuns) {
    // The current answers of the run in their places, and the loaded ones merged into them as at the run's end.
    let messages = kept.messages.filter((message) => !isAnswerOf(message, runId));
    for (const answer of current.messages.filter((message) => isAnswerOf(message, runId))) messages = insertAfterLast(messages, kept.runs, runId, answer);
    kept = mergeRunAnswer({ ...kept, messages }, kept, runId);
  }
  return kept;
}

/** The messages with `answer` after the run's answers already among them, else after its trigger message. */
function insertAfterLast(messages: readonly Message[], runs: readonly Run[], runId: string, answer: Message): Message[] {
  const last = messages.findLastIndex((message) => isAnswerOf(message, runId));
  return last < 0 ? insertAfterTrigger(messages, runs, runId, answer) : [...messages.slice(0, last + 1), answer, ...messages.slice(last + 1)];
}

/**
 * The conversation's run status once a send's reply arrived, given the runs the page holds. A read that
 * already lists the run saw it after the reply's record was made, so its status (an approval the run
 * waits on, or its end) is the newer one.
 */
export function statusAfterSend(runs: readonly Run[], run: Run): string | null {
  const listed = runs.find((entry) => entry.id === run.id);
  return listed ? conversationStatusAfter(listed.status, run.id, runs) : run.status;
}

/** The send's reply in place of the optimistic message; its run first unless already listed. */
export function acceptSentMessage(detail: ConversationDetail, optimisticId: string, message: Message, run: Run): ConversationDetail {
  const messages = detail.messages.map((entry) => (entry.id === optimisticId ? message : entry));
  const runs = detail.runs.some((entry) => entry.id === run.id) ? detail.runs : [run, ...detail.runs];
  return withActiveRunStatus(withLists(detail, messages, runs), statusAfterSend(detail.runs, run));
}

export function withoutMessage(detail: ConversationDetail, messageId: string): ConversationDetail {
  return detail.messages.some((message) => message.id === messageId)
    ? { ...detail, messages: detail.messages.filter((message) => message.id !== messageId) }
    : detail;
}

/**
 * The streamed text as the run's answer: the last answer of the run takes it unless its own text is longer;
 * without one, a streaming message follows the run's trigger message. Held back while an approval of the
 * run is pending.
 */
export function withStreamedText(detail: ConversationDetail, runId: string, text: string, now: string): ConversationDetail {
  if (hasPendingApproval(detail.approvals, runId)) return detail;
  const answer = detail.messages.findLast((message) => isAnswerOf(message, runId));
  if (answer) {
    if (answer.content.length >= text.length) return detail;
    return { ...detail, messages: detail.messages.map((message) => (message === answer ? { ...message, content: text } : message)) };
  }
  const streaming: Message = {
    id: `stream-${runId}`,
    run_id: runId,
    role: "assistant",
    content: text,
    state: "streaming",
    created_at: now,
    completed_at: null,
    attachments: [],
    source: null,
  };
  return { ...detail, messages: insertAfterTrigger(detail.messages, detail.runs, runId, streaming) };
}

/**
 * The conversation's run status once run `runId` took `status`: an active status as it is; an ended run
 * leaves the status of another run that is still active, else none. A conversation holding an ended
 * run's status would count as running with no run to stop.
 */
export function conversationStatusAfter(status: string, runId: string, runs: readonly Run[]): string | null {
  if (activeRunStatuses.has(status)) return status;
  return currentActiveRun(runs.filter((run) => run.id !== runId))?.status ?? null;
}

/** The run's streaming answers completed; with a status, an active run takes it and the conversation's
 * status follows. */
export function withSettledRun(detail: ConversationDetail, runId: string, status: string | null, now: string): ConversationDetail {
  const messages = mapChanged(detail.messages, (message) =>
    isAnswerOf(message, runId) && message.state === "streaming" ? { ...message, state: "complete", completed_at: message.completed_at ?? now } : message,
  );
  if (status === null) return withLists(detail, messages, detail.runs);
  const runs = mapChanged(detail.runs, (run) => (run.id === runId && activeRunStatuses.has(run.status) && run.status !== status ? { ...run, status } : run));
  return withActiveRunStatus(withLists(detail, messages, runs), conversationStatusAfter(status, runId, runs));
}

export function withSideEffect(detail: ConversationDetail, runId: string): ConversationDetail {
  const runs = mapChanged(detail.runs, (run) =>
    run.id === runId && !(typeof run.side_effect_event_count === "number" && run.side_effect_event_count >= 1) ? { ...run, side_effect_event_count: 1 } : run,
  );
  return withLists(detail, detail.messages, runs);
}

/**
 * The open detail after a finished run's reload: the run's answers merged, the run replaced by its
 * loaded record and the runs new to the detail added; a known terminal status is forced on the run and
 * its answers.
 */
export function withFinishedRun(open: ConversationDetail, loaded: ConversationDetail, runId: string, terminalStatus: string | null): ConversationDetail {
  let messages: readonly Message[] = mergeRunAnswer(open, loaded, runId).messages;
  if (terminalStatus !== null) {
    messages = mapChanged(messages, (message) => (isAnswerOf(message, runId) && message.state !== "complete" ? { ...message, state: "complete" } : message));
  }
  const loadedRun = loaded.runs.find((run) => run.id === runId);
  const openIds = new Set(open.runs.map((run) => run.id));
  let runs: readonly Run[] = [
    ...open.runs.map((run) => (run.id === runId && loadedRun && JSON.stringify(run) !== JSON.stringify(loadedRun) ? loadedRun : run)),
    ...loaded.runs.filter((run) => !openIds.has(run.id)),
  ];
  if (terminalStatus !== null) runs = runs.map((run) => (run.id === runId && run.status !== terminalStatus ? { ...run, status: terminalStatus } : run));
  return withActiveRunStatus(withLists(open, messages, runs), currentActiveRun(runs)?.status ?? null);
}
