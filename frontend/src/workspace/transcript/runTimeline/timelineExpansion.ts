// Whether a timeline shows its process by itself, and when its toggle is worth showing.
import { useState } from "react";
import type { ChatDensity } from "../../../foundation/appearance/appearanceOptions";
import { activeRunStatuses } from "../../runs/runStatuses";

const opensWhenEnded: ReadonlySet<string> = new Set(["failed", "interrupted"]);

/** Compact density never opens a process by itself; standard opens it while the run works or when it went wrong. */
export function defaultExpanded(status: string, density: ChatDensity): boolean {
  return density !== "compact" && (activeRunStatuses.has(status) || opensWhenEnded.has(status));
}

export interface ToggleInputs {
  active: boolean;
  itemCount: number;
  expanded: boolean;
  loaded: boolean;
  sideEffectEventCount: number;
}

export function showsProcessToggle({ active, itemCount, expanded, loaded, sideEffectEventCount }: ToggleInputs): boolean {
  return active || itemCount > 0 || expanded || (!loaded && sideEffectEventCount > 0);
}

/** The expansion, back at its default whenever the run or its status changes (so a run that succeeds closes). */
export function useTimelineExpansion(runId: string, status: string, density: ChatDensity): [boolean, (expanded: boolean) => void] {
  const [state, setState] = useState(() => ({ runId, status, expanded: defaultExpanded(status, density) }));
  let current = state;
  if (state.runId !== runId || state.status !== status) {
    current = { runId, status, expanded: defaultExpanded(status, density) };
    setState(current);
  }
  return [current.expanded, (expanded) => setState({ runId, status, expanded })];
}
