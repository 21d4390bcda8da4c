// The layout epoch: one number that rises whenever anything that moves or hides the previews changes,
// so that every preview reports its rectangle again and the shell drops layouts measured before.
import { useState } from "react";

export interface LayoutScopeParts {
  storeKey: string | null;
  activeId: string | null;
  activeKind: string | null;
  editing: boolean;
  open: boolean;
  occluded: boolean;
  menu: boolean;
  rename: boolean;
}

export function layoutScopeText(parts: LayoutScopeParts): string {
  return [
    parts.storeKey ?? "",
    parts.activeId ?? "",
    parts.activeKind ?? "",
    parts.editing ? "editing" : "viewing",
    parts.open ? "open" : "closed",
    parts.occluded ? "occluded" : "clear",
    parts.menu ? "menu" : "clear-menu",
    parts.rename ? "rename" : "clear-rename",
  ].join(":");
}

/** Rises by one in every render whose scope text differs from the previous render's; the first render
 * gives 1. */
export function useLayoutEpoch(scope: string): number {
  const [state, setState] = useState({ scope: "", epoch: 0 });
  if (state.scope !== scope) {
    const next = { scope, epoch: state.epoch + 1 };
    setState(next);
    return next.epoch;
  }
  return state.epoch;
}
