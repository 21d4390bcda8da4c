// The native previews that are alive: the shell holds at most 16 preview views and refuses more, so the
// pane keeps only those of the most recently shown web and HTML tabs; the others are closed and created
// again, at their tab's address, when shown again.
import { classifyResourcePath } from "./fileKinds/classifyResourcePath";
import type { ResourceTab } from "./store/resourceStore";
import type { StoreMap } from "./store/storeMap";

/** Below the shell's 16, leaving room for closes still on their way. */
export const maxLivePreviews = 8;

export function hasNativePreview(tab: ResourceTab): boolean {
  return tab.kind === "web" || (tab.kind === "file" && tab.source !== "attachment" && classifyResourcePath(tab.path) === "html");
}

export const previewKeyOf = (storeKey: string, tabId: string) => `${storeKey}:${tabId}`;

/** The preview keys to keep alive: the shown one first, then the most recently shown that still exist. */
export function livePreviewKeys(stores: StoreMap, shownKey: string | null, shownOrder: readonly string[]): Set<string> {
  const existing = new Set<string>();
  for (const [storeKey, store] of stores) {
    for (const tab of store.tabs) if (hasNativePreview(tab)) existing.add(previewKeyOf(storeKey, tab.id));
  }
  const ordered = shownKey === null ? shownOrder : [shownKey, ...shownOrder.filter((key) => key !== shownKey)];
  return new Set(ordered.filter((key) => existing.has(key)).slice(0, maxLivePreviews));
}

/** The shown order after `shownKey` was shown, forgetting keys that no longer exist. */
export function withShown(shownOrder: readonly string[], shownKey: string, exists: (key: string) => boolean): string[] {
  return [shownKey, ...shownOrder.filter((key) => key !== shownKey && exists(key))];
}
