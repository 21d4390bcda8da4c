// The workspace operations over the real reducer, for unit and integration tests.
import { translate } from "../../../foundation/i18n/translate";
import type { WorkspaceAction } from "../../../foundation/workspace/workspaceAction";
import { workspaceReducer } from "../../../foundation/workspace/workspaceReducer";
import { createInitialWorkspaceState, type WorkspaceState } from "../../../foundation/workspace/workspaceState";
import { createWorkspaceActions } from "../useWorkspaceActions";
import type { ConversationDrag, WorkspaceActionsClient } from "../workspaceActionContext";

export function storeOver(initial: Partial<WorkspaceState> = {}) {
  const stateRef = { current: { ...createInitialWorkspaceState(), ...initial } };
  const dispatched: WorkspaceAction[] = [];
  const dispatch = (action: WorkspaceAction) => {
    dispatched.push(action);
    stateRef.current = workspaceReducer(stateRef.current, action);
  };
  return { stateRef, dispatch, dispatched };
}

export function actionsOver(client: WorkspaceActionsClient, initial: Partial<WorkspaceState> = {}) {
  const store = storeOver(initial);
  const selection = { selectedConversationIdRef: { current: null as string | null }, selectionRequestIdRef: { current: 0 } };
  const drags = { project: "unset" as string | null, conversation: "unset" as ConversationDrag | null | "unset" };
  const actions = createWorkspaceActions({
    stateRef: store.stateRef,
    dispatch: store.dispatch,
    client,
    t: (key, params) => translate("en-US", key, params),
    ...selection,
    projectListRequestIdRef: { current: 0 },
    projectOrderQueuesRef: { current: new Map() },
    conversationOrderQueuesRef: { current: new Map() },
    setActiveProjectDragId: (id) => (drags.project = id),
    setActiveConversationDrag: (drag) => (drags.conversation = drag),
  });
  return { ...store, selection, drags, actions };
}
