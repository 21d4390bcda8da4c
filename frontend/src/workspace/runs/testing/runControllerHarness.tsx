// A run controller on a real store, with a stubbed client and run streams the test drives.
import { act, renderHook } from "@testing-library/react";
import type { ConversationDetail, SendMessageResponse } from "../../../foundation/runtime";
import { openRunEventStream } from "../../../foundation/runtime/streams/runEventStream";
import { FakeEventSource } from "../../../foundation/runtime/testing/fakeEventSource";
import { useWorkspaceStore, type WorkspaceStore } from "../../../foundation/workspace/useWorkspaceStore";
import type { WorkspaceAction } from "../../../foundation/workspace/workspaceAction";
import type { PendingResult } from "../mergePendingResults";
import { createRunStreamHub } from "../runStreams";
import { useRunController } from "../useRunController";

export interface HarnessProps {
  activeRunId: string | null;
  cancelling: boolean;
  archived: boolean;
}

/** `observe` runs at every render of the store, where it may call hooks (always the same ones). */
export function runControllerHarness(initial: { detail: ConversationDetail | null; server?: ConversationDetail; observe?: (store: WorkspaceStore) => void }) {
  const sources: FakeEventSource[] = [];
  const runStreams = createRunStreamHub((runId, listener) => {
    const source = new FakeEventSource(runId);
    sources.push(source);
    return openRunEventStream(source, listener);
  });
  const server = { detail: initial.server ?? initial.detail };
  const client = {
    conversation: vi.fn(async (_id: string, _signal?: AbortSignal): Promise<ConversationDetail> => structuredClone(server.detail!)),
    cancel: vi.fn(async (_runId: string): Promise<unknown> => ({})),
    send: vi.fn(async (..._args: unknown[]): Promise<SendMessageResponse> => {
      throw new Error("no reply prepared");
    }),
  };
  const refreshConversationList = vi.fn(async (_projectId: string) => []);
  const refs = {
    selectedConversationIdRef: { current: initial.detail?.conversation.id ?? null },
    watchedRunIdsRef: { current: new Set<string>() },
    shouldFollowTranscriptRef: { current: false },
    pendingConversationResultsRef: { current: new Map<string, PendingResult[]>() },
  };
  const hook = renderHook(
    (props: HarnessProps) => {
      const store = useWorkspaceStore();
      initial.observe?.(store);
      const controller = useRunController({
        stateRef: store.stateRef,
        dispatch: store.dispatch,
        ...refs,
        refreshConversationList,
        isArchivedConversation: props.archived,
        selectedConversationActiveRunId: props.activeRunId,
        isCancellingSelectedRun: props.cancelling,
        client: client as never,
        sendMessage: client.send as never,
        runStreams,
      });
      return { store, controller };
    },
    { initialProps: { activeRunId: null, cancelling: false, archived: false } as HarnessProps },
  );
  const dispatch = (action: WorkspaceAction) => act(() => hook.result.current.store.dispatch(action));
  dispatch({ type: "SET", key: "selectedConversationId", value: refs.selectedConversationIdRef.current });
  dispatch({ type: "SET_CONVERSATION", value: initial.detail });

  /** Delivers one server-sent event of the run's newest stream. */
  const emit = (runId: string, kind: string, sequence: number | null, payload: Record<string, unknown> = {}) =>
    act(() => streamOf(runId).emit(kind, JSON.stringify(sequence === null ? { payload } : { sequence, payload })));
  const streamOf = (runId: string) => {
    const source = sources.findLast((entry) => entry.url === runId);
    if (!source) throw new Error(`no stream of ${runId}`);
    return source;
  };

  return {
    hook,
    client,
    server,
    sources,
    refs,
    refreshConversationList,
    controller: () => hook.result.current.controller,
    state: () => hook.result.current.store.stateRef.current,
    dispatch,
    emit,
    streamOf,
    /** The stream is lost for good: the synthetic end. */
    drop: (runId: string) => act(() => streamOf(runId).fail({ closedForGood: true })),
    /** Lets pending promises and the given time pass. */
    advance: (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms)),
  };
}
