// The pane's per-workspace stores and the one write path into them.
import { useCallback, useMemo, useState } from "react";
import type { Project } from "../../foundation/runtime";
import { useLatest } from "../conversationHandlers/useLatest";
import { createResourceStore, type ResourceStore, type StoreChange } from "./store/resourceStore";
import { mapEveryStore, resourceStoreKey, type StoreMap, updateExistingStore, updateStoreMap, writeStoreInPlace } from "./store/storeMap";

export interface ResourceStores {
  stores: StoreMap;
  /** None without a project: then every change is ignored. */
  storeKey: string | null;
  /** The current store, or a fresh empty one. */
  store: ResourceStore;
  updateStore(key: string, projectId: string, change: StoreChange): void;
  /** A change of a store that exists and that the change alters (events about one of its tabs). */
  updateExisting(key: string, change: StoreChange): void;
  /** An answer matched against what it asked for, written without reordering the stores. */
  writeInPlace(key: string, change: StoreChange): void;
  /** Marks on every store that touch no tab or text. */
  changeEveryStore(change: (store: ResourceStore, key: string) => ResourceStore): void;
}

export function useResourceStores(project: Project | null, workspaceKey: string | null): ResourceStores {
  const [stores, setStores] = useState<StoreMap>(() => new Map());
  const storeKey = project ? resourceStoreKey(workspaceKey, project.id) : null;
  const currentKey = useLatest(storeKey);
  const projectId = project?.id ?? "";
  const emptyStore = useMemo(() => createResourceStore(projectId), [projectId]);

  const updateStore = useCallback(
    (key: string, storeProjectId: string, change: StoreChange) => setStores((map) => updateStoreMap(map, key, storeProjectId, change, currentKey.current)),
    [currentKey],
  );
  const updateExisting = useCallback(
    (key: string, change: StoreChange) => setStores((map) => updateExistingStore(map, key, change, currentKey.current)),
    [currentKey],
  );
  const writeInPlace = useCallback((key: string, change: StoreChange) => setStores((map) => writeStoreInPlace(map, key, change)), []);
  const changeEveryStore = useCallback((change: (store: ResourceStore, key: string) => ResourceStore) => setStores((map) => mapEveryStore(map, change)), []);

  return {
    stores,
    storeKey,
    store: (storeKey !== null && stores.get(storeKey)) || emptyStore,
    updateStore,
    updateExisting,
    writeInPlace,
    changeEveryStore,
  };
}
