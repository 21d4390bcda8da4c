// The references that the shell shares with the hooks it mounts: what an operation that continues after
// an await must read as it is now, not as it was when the operation began.
import { useCallback, useMemo, useRef, type RefObject } from "react";
import type { Conversation, Project, ProjectListState } from "../foundation/runtime";
import type { LatestWriteQueue } from "../workspace/actions/latestWriteQueue";
import { abandonSelection, type SelectionRefs } from "../workspace/actions/selectionRefs";
import type { ListWriteRefs } from "../workspace/actions/workspaceActionContext";
import type { PendingResult } from "../workspace/runs/mergePendingResults";

export interface ShellRefs {
  /** The guards of the conversation selection, handed on together. */
  selection: SelectionRefs;
  /** The project list loads' counter and the order-write queues, handed on together. */
  listWrites: ListWriteRefs;
  /** Drops any selection still loading. */
  abandonSelection(): void;
  /** The transcript follows new content (true at first). */
  shouldFollowTranscriptRef: RefObject<boolean>;
  /** The number of the latest model-catalog load; raising it drops the loads in flight. */
  catalogRequestId: RefObject<number>;
  /** The runs that a watch or a stream already follows. */
  watchedRunIdsRef: RefObject<Set<string>>;
  /** Run answers that arrived for a conversation while it was not open, merged when it opens. */
  pendingConversationResultsRef: RefObject<Map<string, PendingResult[]>>;
}

/** Created once with the shell; the object and everything in it keep their identity for its life. */
export function useShellRefs(): ShellRefs {
  const selectedConversationIdRef = useRef<string | null>(null);
  const selectionRequestIdRef = useRef(0);
  const shouldFollowTranscriptRef = useRef(true);
  const catalogRequestId = useRef(0);
  const watchedRunIdsRef = useRef(new Set<string>());
  const pendingConversationResultsRef = useRef(new Map<string, PendingResult[]>());
  const projectListRequestIdRef = useRef(0);
  const projectOrderQueuesRef = useRef(new Map<ProjectListState, LatestWriteQueue<Project[]>>());
  const conversationOrderQueuesRef = useRef(new Map<string, LatestWriteQueue<Conversation[]>>());
  const selection = useMemo(() => ({ selectedConversationIdRef, selectionRequestIdRef }), []);
  const listWrites = useMemo(() => ({ projectListRequestIdRef, projectOrderQueuesRef, conversationOrderQueuesRef }), []);
  const abandon = useCallback(() => abandonSelection(selection), [selection]);
  return useMemo(
    () => ({
      selection,
      listWrites,
      abandonSelection: abandon,
      shouldFollowTranscriptRef,
      catalogRequestId,
      watchedRunIdsRef,
      pendingConversationResultsRef,
    }),
    [selection, listWrites, abandon],
  );
}
