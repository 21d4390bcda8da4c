// The composer's manual compaction of the open conversation's context.
import { useState, type RefObject } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { useI18n } from "../../foundation/i18n/useI18n";
import { RuntimeClient } from "../../foundation/runtime";
import type { WorkspaceDispatch } from "../../foundation/workspace/workspaceAction";
import type { WorkspaceState } from "../../foundation/workspace/workspaceState";
import { useLatest } from "../conversationHandlers/useLatest";
import type { Translate } from "./workspaceActionContext";

export interface CompactionDeps {
  stateRef: RefObject<WorkspaceState>;
  dispatch: WorkspaceDispatch;
  client: Pick<RuntimeClient, "compactConversation" | "conversation">;
  t: Translate;
  selectedConversationIdRef: RefObject<string | null>;
  shouldFollowTranscriptRef: RefObject<boolean>;
  /** At the time of the call: a run is active, or the conversation is archived. */
  blocked(): boolean;
  setCompacting(compacting: boolean): void;
}

/** Always resolves; failures become the notice. */
export function createCompaction(deps: CompactionDeps) {
  const { stateRef, dispatch, client } = deps;
  return async function compactConversation(): Promise<void> {
    const conversationId = stateRef.current.conversation?.conversation.id;
    if (!conversationId || deps.blocked()) return;
    deps.setCompacting(true);
    dispatch({ type: "SET", key: "notice", value: null });
    try {
      const { compacted } = await client.compactConversation(conversationId);
      if (compacted !== true) {
        dispatch({ type: "SET", key: "notice", value: deps.t("chat.nothingToCompact") });
        return;
      }
      deps.shouldFollowTranscriptRef.current = true;
      const detail = await client.conversation(conversationId);
      if (deps.selectedConversationIdRef.current === conversationId) dispatch({ type: "SET_CONVERSATION", value: detail });
    } catch (error) {
      dispatch({ type: "SET", key: "notice", value: errorMessage(error) });
    } finally {
      deps.setCompacting(false);
    }
  };
}

export interface UseCompactionArgs {
  stateRef: RefObject<WorkspaceState>;
  dispatch: WorkspaceDispatch;
  selectedConversationIdRef: RefObject<string | null>;
  shouldFollowTranscriptRef: RefObject<boolean>;
  runActive: boolean;
  archived: boolean;
  client?: CompactionDeps["client"];
}

export function useCompaction(args: UseCompactionArgs): { compactConversation(): Promise<void>; isCompacting: boolean } {
  const { t } = useI18n();
  const [isCompacting, setCompacting] = useState(false);
  const latest = useLatest({ t, blocked: args.runActive || args.archived });
  const [compactConversation] = useState(() =>
    createCompaction({
      stateRef: args.stateRef,
      dispatch: args.dispatch,
      client: args.client ?? RuntimeClient,
      t: (key, params) => latest.current.t(key, params),
      selectedConversationIdRef: args.selectedConversationIdRef,
      shouldFollowTranscriptRef: args.shouldFollowTranscriptRef,
      blocked: () => latest.current.blocked,
      setCompacting,
    }),
  );
  return { compactConversation, isCompacting };
}
