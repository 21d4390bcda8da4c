// The store of the workspace screen: the state for rendering, plus a reference that always holds the
// latest state, so that an operation continuing after an await reads what the dispatches before it made.
import { useCallback, useRef, useState, type RefObject } from "react";
import type { WorkspaceAction, WorkspaceDispatch } from "./workspaceAction";
import { workspaceReducer } from "./workspaceReducer";
import { createInitialWorkspaceState, type WorkspaceState } from "./workspaceState";

export interface WorkspaceStore {
  state: WorkspaceState;
  stateRef: RefObject<WorkspaceState>;
  /** Applies one action at once, in call order; the views see the result at their next render. */
  dispatch: WorkspaceDispatch;
}

export function useWorkspaceStore(): WorkspaceStore {
  const [state, setState] = useState(createInitialWorkspaceState);
  const stateRef = useRef(state);
  const dispatch = useCallback((action: WorkspaceAction) => {
    const next = workspaceReducer(stateRef.current, action);
    if (next === stateRef.current) return;
    stateRef.current = next;
    setState(next);
  }, []);
  return { state, stateRef, dispatch };
}
