// The workspace store as the page has it, rendered by React, with each render's state and whether React
// rendered it urgently, in one piece, or as a transition, in slices that give way to input and frames.
import { renderHook } from "@testing-library/react";
import { useDeferredValue } from "react";
import { useWorkspaceStore } from "../useWorkspaceStore";
import type { WorkspaceState } from "../workspaceState";

export function renderedStore() {
  const renders: { state: WorkspaceState; urgent: boolean }[] = [];
  const { result } = renderHook(() => {
    const store = useWorkspaceStore();
    // A deferred value is the value itself only in a render that is not urgent.
    const deferred = useDeferredValue(store.state);
    renders.push({ state: store.state, urgent: deferred !== store.state });
    return store;
  });
  return {
    store: () => result.current,
    /** Whether the first render that showed what `shows` looks for was urgent, or none showed it. */
    urgentlyShown: (shows: (state: WorkspaceState) => boolean) => renders.find((render) => shows(render.state))?.urgent ?? "never shown",
  };
}
