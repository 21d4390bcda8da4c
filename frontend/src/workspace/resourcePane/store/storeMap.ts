// The pane's stores by workspace key, kept in the order they were last written so that the least
// recently written ones go first.
import { evictResourceTabs } from "./evictResourceTabs";
import { createResourceStore, holdsDirtyText, type ResourceStore, type StoreChange } from "./resourceStore";

export const maxWorkspaceStores = 12;

export type StoreMap = ReadonlyMap<string, ResourceStore>;

/** The workspace key, else the project id and ":", else none. */
export function resourceStoreKey(workspaceKey: string | null, projectId: string | null): string | null {
  if (workspaceKey) return workspaceKey;
  return projectId ? `${projectId}:` : null;
}

/** Writes one store: takes it or a fresh one, changes it, evicts, and puts it back as the most recently
 * written; then drops as many stores as come before the last 12, less the current one, which stays. A store
 * holding unsaved text is never dropped: the next oldest one without goes in its place, and when none is
 * left the map stays above the limit. */
export function updateStoreMap(stores: StoreMap, key: string, projectId: string, change: StoreChange, currentKey: string | null): StoreMap {
  const next = new Map(stores);
  const store = evictResourceTabs(change(next.get(key) ?? createResourceStore(projectId)));
  next.delete(key);
  next.set(key, store);
  const surplus = [...next.keys()].slice(0, Math.max(0, next.size - maxWorkspaceStores)).filter((oldKey) => oldKey !== currentKey).length;
  if (surplus === 0) return next;
  const droppable = [...next].filter(([oldKey, old]) => oldKey !== currentKey && oldKey !== key && !holdsDirtyText(old));
  droppable.slice(0, surplus).forEach(([oldKey]) => next.delete(oldKey));
  return next;
}

/** Writes a store in place, keeping the map's order: for answers matched against what they were asked for.
 * Nothing is written when the store is gone or the change leaves it as it was. */
export function writeStoreInPlace(stores: StoreMap, key: string, change: StoreChange): StoreMap {
  const store = stores.get(key);
  if (!store) return stores;
  const changed = change(store);
  if (changed === store) return stores;
  const next = new Map(stores);
  next.set(key, evictResourceTabs(changed));
  return next;
}

/** Changes every store without reordering or evicting (marks that do not touch tabs or texts); the map
 * stays the same when no store changed. */
export function mapEveryStore(stores: StoreMap, change: (store: ResourceStore, key: string) => ResourceStore): StoreMap {
  let changed = false;
  const next = new Map(
    [...stores].map(([key, store]) => {
      const result = change(store, key);
      changed ||= result !== store;
      return [key, result];
    }),
  );
  return changed ? next : stores;
}

/** A store update that only happens when the store exists and the change alters it: for the page's own
 * events about a tab, which must neither bring back a dropped store nor reorder one they leave alone. */
export function updateExistingStore(stores: StoreMap, key: string, change: StoreChange, currentKey: string | null): StoreMap {
  const store = stores.get(key);
  if (!store) return stores;
  const changed = change(store);
  return changed === store ? stores : updateStoreMap(stores, key, store.projectId, () => changed, currentKey);
}

/** Whether some store holds a text with edits that are not saved. */
export function hasDirtyTexts(stores: StoreMap): boolean {
  for (const store of stores.values()) if (holdsDirtyText(store)) return true;
  return false;
}
