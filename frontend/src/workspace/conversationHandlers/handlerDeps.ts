// What the conversation handlers share: the store, the runtime client, the workspace operations, the run
// controller and the values derived at the newest render.
import type { RefObject } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import type { RuntimeClient } from "../../foundation/runtime";
import type { WorkspaceDispatch } from "../../foundation/workspace/workspaceAction";
import type { WorkspaceState } from "../../foundation/workspace/workspaceState";
import type { SelectionRefs } from "../actions/selectionRefs";
import type { WorkspaceActions } from "../actions/useWorkspaceActions";
import type { Translate } from "../actions/workspaceActionContext";
import type { RunController } from "../runs/useRunController";
import type { DerivedConversationState } from "./derivedConversationState";

export type ConversationHandlersClient = Pick<
  RuntimeClient,
  | "conversation"
  | "conversations"
  | "createConversation"
  | "renameConversation"
  | "archiveConversation"
  | "restoreConversation"
  | "deleteConversation"
  | "decideApproval"
  | "setConversationModel"
  | "saveModelCapability"
  | "snapshotProjectImageAttachment"
  | "deleteImageAttachment"
  | "openAttachmentExternally"
  | "attachmentBlobUrl"
  | "openProjectDirectory"
  | "projects"
  | "project"
>;

export type HandlerRunController = Pick<RunController, "send" | "ensureRunWatched" | "applyApprovalUpdate">;

export interface HandlerDeps extends SelectionRefs {
  stateRef: RefObject<WorkspaceState>;
  dispatch: WorkspaceDispatch;
  client: ConversationHandlersClient;
  t: Translate;
  actions: WorkspaceActions;
  runController: HandlerRunController;
  /** The derived values of the newest render. */
  derived(): DerivedConversationState;
}

export const showNotice = (dispatch: WorkspaceDispatch, value: string | null) => dispatch({ type: "SET", key: "notice", value });
export const showError = (dispatch: WorkspaceDispatch, error: unknown) => showNotice(dispatch, errorMessage(error));
