// The workspace's one reducer: looks up what the action does and applies the changed fields.
import { conversationActions } from "./reducer/conversationActions";
import { fieldActions } from "./reducer/fieldActions";
import { modelActions } from "./reducer/modelActions";
import { runActions } from "./reducer/runActions";
import type { ActionPerform, WorkspaceAction, WorkspaceActionType } from "./workspaceAction";
import type { WorkspaceState } from "./workspaceState";

const performers: { [T in WorkspaceActionType]: ActionPerform<T> } = {
  ...fieldActions,
  ...conversationActions,
  ...runActions,
  ...modelActions,
};

function hasOwnPerformer(type: unknown): type is WorkspaceActionType {
  return typeof type === "string" && Object.hasOwn(performers, type);
}

/** Pure: the next state, sharing every field that did not change; the very same state when nothing did
 * (including for an action of an unknown type), so that no change is signalled. */
export function workspaceReducer(state: WorkspaceState, action: WorkspaceAction): WorkspaceState {
  if (!hasOwnPerformer(action.type)) return state;
  const perform = performers[action.type] as ActionPerform<typeof action.type>;
  const changes = perform(state, action as never);
  if (!changes) return state;
  const changed = (Object.keys(changes) as (keyof WorkspaceState)[]).some((key) => !Object.is(changes[key], state[key]));
  return changed ? { ...state, ...changes } : state;
}
