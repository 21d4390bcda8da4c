// Closing one tab of a store: its per-tab settings and (when it was the last tab of its path) its text go
// with it, and the neighbour that took its place becomes active.
import { prunePerTabMaps, type ResourceStore } from "./store/resourceStore";

/** Whether closing this tab would lose edits, so the user must confirm first. */
export function closingLosesEdits(store: ResourceStore, tabId: string): boolean {
  const tab = store.tabs.find((candidate) => candidate.id === tabId);
  return tab?.kind === "file" && store.contents.get(tab.path)?.dirty === true;
}

export function closeTab(store: ResourceStore, tabId: string): ResourceStore {
  const index = store.tabs.findIndex((tab) => tab.id === tabId);
  if (index < 0) return store;
  const closed = store.tabs[index]!;
  const tabs = store.tabs.filter((tab) => tab.id !== tabId);
  let contents = store.contents;
  if (closed.kind === "file" && !tabs.some((tab) => tab.kind === "file" && tab.path === closed.path)) {
    const next = new Map(contents);
    next.delete(closed.path);
    contents = next;
  }
  const wasActive = store.activeId === tabId;
  const activeId = wasActive ? (tabs[index] ?? tabs[index - 1])?.id ?? null : store.activeId;
  return prunePerTabMaps(
    { ...store, tabs, contents, activeId, editing: wasActive ? false : store.editing },
    (id) => id !== tabId,
  );
}
