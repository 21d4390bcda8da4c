// The references that the shell shares with the hooks it mounts: what an operation that continues after
// an await must read as it is now, not as it was when the operation began.
import { useCallback, useMemo, useRef, type RefObject } from "react";
import { abandonSelection, type SelectionRefs } from "../../workspace/actions/selectionRefs";
import type { PendingResult } from "../../workspace/runs/mergePendingResults";
import type { RunController } from "../../workspace/runs/useRunController";

export interface ShellRefs {
  /** The guards of the conversation selection, handed on together. */
  selection: SelectionRefs;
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
  /** The run controller mounts after the sync; the selection, made before it, reaches it through this. */
  runControllerRef: RefObject<RunController | null>;
}

/** Created once with the shell; the object and everything in it keep their identity for its life. */
export function useShellRefs(): ShellRefs {
  const selectedConversationIdRef = useRef<string | null>(null);
  const selectionRequestIdRef = useRef(0);
  const shouldFollowTranscriptRef = useRef(true);
  const catalogRequestId = useRef(0);
  const watchedRunIdsRef = useRef(new Set<string>());
  const pendingConversationResultsRef = useRef(new Map<string, PendingResult[]>());
  const runControllerRef = useRef<RunController | null>(null);
  const selection = useMemo(() => ({ selectedConversationIdRef, selectionRequestIdRef }), []);
  const abandon = useCallback(() => abandonSelection(selection), [selection]);
  return useMemo(
    () => ({
      selection,
      abandonSelection: abandon,
      shouldFollowTranscriptRef,
      catalogRequestId,
      watchedRunIdsRef,
      pendingConversationResultsRef,
      runControllerRef,
    }),
    [selection, abandon],
  );
}
