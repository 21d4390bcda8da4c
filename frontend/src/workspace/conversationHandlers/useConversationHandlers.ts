// The shell's conversation handlers: made once, reading the newest derived values and translator, with
// the state they own (the approval being decided and the pane's requests) and the workspace event listener.
import { useEffect, useState, type Dispatch, type RefObject, type SetStateAction } from "react";
import { useI18n } from "../../foundation/i18n/useI18n";
import { RuntimeClient, subscribeRuntimeEvents } from "../../foundation/runtime";
import type { WorkspaceDispatch } from "../../foundation/workspace/workspaceAction";
import type { WorkspaceState } from "../../foundation/workspace/workspaceState";
import type { SelectionRefs } from "../actions/selectionRefs";
import type { WorkspaceActions } from "../actions/useWorkspaceActions";
import type { ComposerSession } from "../composer/composerProps";
import type { PendingResult } from "../runs/mergePendingResults";
import type { MessageImagePreview, PreviewOpenRequest } from "../resourcePane/paneRequests";
import { createConversationHandlers, type ConversationHandlers } from "./conversationHandlers";
import type { DerivedConversationState } from "./derivedConversationState";
import type { ConversationHandlersClient, HandlerRunController } from "./handlerDeps";
import { useLatest } from "./useLatest";

export interface UseConversationHandlersArgs {
  stateRef: RefObject<WorkspaceState>;
  dispatch: WorkspaceDispatch;
  actions: WorkspaceActions;
  runController: HandlerRunController;
  derived: DerivedConversationState;
  selection: SelectionRefs;
  shouldFollowTranscriptRef: RefObject<boolean>;
  pendingConversationResultsRef: RefObject<Map<string, PendingResult[]>>;
  catalogRequestId: RefObject<number>;
  collapseSidebar(): void;
  setComposerSessions: Dispatch<SetStateAction<ReadonlyMap<string, ComposerSession>>>;
  /** The workspace stream is listened to from when this turns true, for the rest of the shell's life. */
  listening: boolean;
  client?: ConversationHandlersClient;
}

export interface ConversationHandlerState {
  decidingApprovalId: string | null;
  messageImagePreview: MessageImagePreview | null;
  previewOpenRequest: PreviewOpenRequest | null;
}

export function useConversationHandlers(args: UseConversationHandlersArgs): ConversationHandlers & ConversationHandlerState {
  const { t } = useI18n();
  const [decidingApprovalId, setDecidingApprovalId] = useState<string | null>(null);
  const [messageImagePreview, setMessageImagePreview] = useState<MessageImagePreview | null>(null);
  const [previewOpenRequest, setPreviewOpenRequest] = useState<PreviewOpenRequest | null>(null);
  const latest = useLatest({ t, derived: args.derived, collapseSidebar: args.collapseSidebar });

  const [handlers] = useState(() =>
    createConversationHandlers({
      stateRef: args.stateRef,
      dispatch: args.dispatch,
      client: args.client ?? RuntimeClient,
      t: (key, params) => latest.current.t(key, params),
      actions: args.actions,
      runController: args.runController,
      derived: () => latest.current.derived,
      ...args.selection,
      shouldFollowTranscriptRef: args.shouldFollowTranscriptRef,
      pendingConversationResultsRef: args.pendingConversationResultsRef,
      catalogRequestId: args.catalogRequestId,
      collapseSidebar: () => latest.current.collapseSidebar(),
      windowWidth: () => window.innerWidth,
      setDecidingApprovalId,
      setMessageImagePreview,
      setPreviewOpenRequest,
      setComposerSessions: args.setComposerSessions,
      newRequestId: () => crypto.randomUUID(),
    }),
  );

  const { listening } = args;
  const { onWorkspaceEvent } = handlers;
  useEffect(() => {
    if (!listening) return;
    return subscribeRuntimeEvents((event) => void onWorkspaceEvent(event));
  }, [listening, onWorkspaceEvent]);

  return { ...handlers, decidingApprovalId, messageImagePreview, previewOpenRequest };
}
