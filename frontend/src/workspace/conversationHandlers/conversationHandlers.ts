// Every handler of the workspace that acts on conversations, made once from the shell's store, refs and
// operations; the hook that the shell calls wraps this.
import type { Dispatch, RefObject, SetStateAction } from "react";
import { newComposerSession, type ComposerSession } from "../composer/composerProps";
import type { PendingResult } from "../runs/mergePendingResults";
import type { MessageImagePreview, PreviewOpenRequest } from "../resourcePane/paneRequests";
import { createApprovalDecision } from "./approvalDecision";
import { createConversationCreation } from "./conversationCreation";
import { createConversationLifecycle } from "./conversationLifecycle";
import { createConversationRename } from "./conversationRename";
import { createConversationSelection } from "./conversationSelection";
import type { HandlerDeps } from "./handlerDeps";
import { createImageRecognition } from "./imageRecognition";
import { createModelSelection } from "./modelSelection";
import { createPaneRequests } from "./paneRequests";
import { createSelectedConversationReload } from "./reloadSelectedConversation";
import { createWorkspaceEventListener } from "./workspaceEvents";

export interface ConversationHandlerDeps extends HandlerDeps {
  shouldFollowTranscriptRef: RefObject<boolean>;
  pendingConversationResultsRef: RefObject<Map<string, PendingResult[]>>;
  catalogRequestId: RefObject<number>;
  collapseSidebar(): void;
  windowWidth(): number;
  setDecidingApprovalId(approvalId: string | null): void;
  setMessageImagePreview(request: MessageImagePreview): void;
  setPreviewOpenRequest(request: PreviewOpenRequest): void;
  setComposerSessions: Dispatch<SetStateAction<ReadonlyMap<string, ComposerSession>>>;
  newRequestId(): string;
}

export function createConversationHandlers(deps: ConversationHandlerDeps) {
  const { stateRef, dispatch, client, actions, runController } = deps;
  const selectConversation = createConversationSelection({ ...deps, ensureRunWatched: runController.ensureRunWatched });
  const reloadSelectedConversation = createSelectedConversationReload(deps);

  /** The composer's state of conversation `id`, changed by `update`; nothing without one. The id is the one the
   * update was handed out for, so an upload or a failed send that ends after a switch lands where it began. */
  function updateComposerSession(id: string, update: (session: ComposerSession) => ComposerSession): void {
    if (!id) return;
    deps.setComposerSessions((sessions) => {
      const current = sessions.get(id) ?? newComposerSession(stateRef.current.webCapabilityDefaults);
      return new Map(sessions).set(id, update(current));
    });
  }

  const createConversation = createConversationCreation(deps, selectConversation);

  return {
    selectConversation,
    reloadSelectedConversation,
    onWorkspaceEvent: createWorkspaceEventListener({ ...deps, selectConversation, reloadSelectedConversation }),
    createConversation,
    /** For buttons, whose click event must not be taken for a project id. */
    createConversationInOpenProject: () => createConversation(),
    ...createConversationRename(deps),
    ...createConversationLifecycle(deps),
    decideApproval: createApprovalDecision({
      stateRef,
      dispatch,
      client,
      applyApprovalUpdate: runController.applyApprovalUpdate,
      refreshConversationList: actions.refreshConversationList,
      setDecidingApprovalId: deps.setDecidingApprovalId,
    }),
    ...createModelSelection(deps),
    recognizeImage: createImageRecognition(deps),
    ...createPaneRequests(deps),
    updateComposerSession,
  };
}

export type ConversationHandlers = ReturnType<typeof createConversationHandlers>;
