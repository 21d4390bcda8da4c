// The explorer's requests: the root when a stale store is shown, folders and further pages on demand, and
// the refresh after the agent changed the workspace or the user asked for it. Every answer goes to the store of the workspace that
// was current when its request began.
import { useCallback, useEffect, useRef } from "react";
import { errorMessage } from "../../../foundation/errorMessage";
import { type Project, RuntimeClient } from "../../../foundation/runtime";
import { useLatest } from "../../conversationHandlers/useLatest";
import type { ResourceStore, StoreChange } from "../store/resourceStore";
import type { StoreMap } from "../store/storeMap";
import {
  cleanTextPaths,
  revisionReloadDelayMs,
  rootFolder,
  withCollapsedFolder,
  withExpandedFolder,
  withMorePage,
  withRefreshedText,
  withRefreshedTree,
  withRootPage,
  withStaleMarks,
  withStaleText,
} from "./explorerTree";

export interface ResourceTreeOptions {
  project: Project | null;
  storeKey: string | null;
  stores: StoreMap;
  store: ResourceStore;
  open: boolean;
  workspaceRevision: number;
  updateStore(key: string, projectId: string, change: StoreChange): void;
  updateExisting(key: string, change: StoreChange): void;
  changeEveryStore(change: (store: ResourceStore, key: string) => ResourceStore): void;
  onNotice(message: string): void;
}

export interface ResourceTreeOperations {
  /** The refresh button: the current store is read again as after a change of the workspace, its open
   * folders and clean texts included. */
  refresh(): void;
  /** Reads the store of `key` again as after a change of the workspace, when its files changed. */
  refreshOf(key: string, projectId: string): void;
  /** The page renamed or deleted files of `project` through the store of `key`, whose tree was reset: it
   * reads its root again, and the project's other stores are read again when they are next shown. */
  filesChangedIn(key: string, project: Project): void;
  /** The page saved the file at `path` through the store of `key`: the project's other stores read their
   * clean texts again when they are next shown. */
  textSavedIn(key: string, projectId: string, path: string): void;
  toggleFolder(folder: string): void;
  loadMore(folder: string): void;
}

export function useResourceTree(options: ResourceTreeOptions): ResourceTreeOperations {
  const { project, storeKey, open, store, workspaceRevision, updateStore, updateExisting, changeEveryStore } = options;
  const latest = useLatest(options);
  /** The root load in flight per store: a newer one supersedes it, and a shown stale store waits for it. */
  const rootLoads = useRef(new Map<string, object>());
  const folderLoads = useRef(new Set<string>());

  const loadRootOf = useCallback(
    (key: string, current: Project) => {
      const load = {};
      rootLoads.current.set(key, load);
      const settle = () => {
        const own = rootLoads.current.get(key) === load;
        if (own) rootLoads.current.delete(key);
        return own;
      };
      RuntimeClient.tree(current.id, rootFolder, 0).then(
        (page) => settle() && updateStore(key, current.id, (target) => withRootPage(target, page)),
        (failure: unknown) => settle() && latest.current.onNotice(errorMessage(failure)),
      );
    },
    [updateStore, latest],
  );

  /** Reads the clean texts of a store again, each taken only while it is still there and clean. */
  const refreshCleanTexts = useCallback(
    (key: string, target: ResourceStore) => {
      for (const path of cleanTextPaths(target)) {
        RuntimeClient.resourceContent(target.projectId, path).then(
          (answer) => updateExisting(key, (current) => withRefreshedText(current, path, answer)),
          () => undefined,
        );
      }
    },
    [updateExisting],
  );

  // A stale store is read again when it is shown in the open pane.
  const projectId = project?.id;
  useEffect(() => {
    const { project: current, storeKey: key } = latest.current;
    if (!open || !current || !key || store.treeLoaded || rootLoads.current.has(key)) return;
    loadRootOf(key, current);
  }, [open, projectId, storeKey, store.treeLoaded, loadRootOf, latest]);

  useEffect(() => {
    const { project: current, storeKey: key, store: shown } = latest.current;
    if (!open || !current || !key || !shown.textsStale) return;
    updateStore(key, current.id, (target) => ({ ...target, textsStale: false }));
    refreshCleanTexts(key, shown);
  }, [open, projectId, storeKey, store.textsStale, updateStore, refreshCleanTexts, latest]);

  /** Answers whether the listings could be read; when not, nothing changed. */
  const refreshStore = useCallback(
    async (key: string, projectId: string): Promise<boolean> => {
      const expanded = [...(latest.current.stores.get(key)?.expanded ?? [])];
      let refreshed: StoreChange;
      try {
        const root = await RuntimeClient.tree(projectId, rootFolder, 0);
        const folders = await Promise.all(expanded.map(async (folder) => [folder, await RuntimeClient.tree(projectId, folder, 0)] as [string, typeof root]));
        refreshed = (target) => withRefreshedTree(target, root, folders);
      } catch {
        // The next change or the refresh button tries again (a folder may be gone meanwhile).
        return false;
      }
      updateStore(key, projectId, refreshed);
      changeEveryStore((other, otherKey) => (otherKey === key ? other : withStaleMarks(other)));
      const target = latest.current.stores.get(key);
      if (target) refreshCleanTexts(key, target);
      return true;
    },
    [updateStore, changeEveryStore, refreshCleanTexts, latest],
  );

  // The agent changed the workspace: refresh the shown store once the changes pause, or only mark the
  // stores stale while nothing is shown.
  const handledRevision = useRef(workspaceRevision);
  const refreshTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => {
    if (workspaceRevision === handledRevision.current) return;
    handledRevision.current = workspaceRevision;
    const { project: current, storeKey: key, open: shown } = latest.current;
    if (!current) return;
    if (!shown || !key) {
      changeEveryStore(withStaleMarks);
      return;
    }
    clearTimeout(refreshTimer.current);
    refreshTimer.current = setTimeout(() => {
      refreshTimer.current = undefined;
      void refreshStore(key, current.id);
    }, revisionReloadDelayMs);
  }, [workspaceRevision, changeEveryStore, refreshStore, latest]);
  useEffect(() => () => clearTimeout(refreshTimer.current), []);

  const refresh = useCallback(() => {
    const { project: current, storeKey: key } = latest.current;
    if (!current || !key) return;
    void refreshStore(key, current.id).then((refreshed) => {
      if (refreshed) return;
      // A listing could not be read (an open folder may be gone): the root alone, collapsed, whose failure
      // is told, and the clean texts all the same.
      loadRootOf(key, current);
      const target = latest.current.stores.get(key);
      if (target) refreshCleanTexts(key, target);
    });
  }, [latest, refreshStore, loadRootOf, refreshCleanTexts]);

  const toggleFolder = useCallback(
    (folder: string) => {
      const { project: current, storeKey: key, store: shown, onNotice } = latest.current;
      if (!current || !key) return;
      if (shown.expanded.has(folder)) {
        updateStore(key, current.id, (target) => withCollapsedFolder(target, folder));
        return;
      }
      if (shown.children.has(folder)) {
        updateStore(key, current.id, (target) => withExpandedFolder(target, folder, null));
        return;
      }
      const loading = `${key}\u0000${folder}`;
      if (folderLoads.current.has(loading)) return;
      folderLoads.current.add(loading);
      RuntimeClient.tree(current.id, folder, 0)
        .then(
          (page) => updateStore(key, current.id, (target) => withExpandedFolder(target, folder, page)),
          (failure: unknown) => onNotice(errorMessage(failure)),
        )
        .finally(() => folderLoads.current.delete(loading));
    },
    [latest, updateStore],
  );

  const loadMore = useCallback(
    (folder: string) => {
      const { project: current, storeKey: key, store: shown, onNotice } = latest.current;
      const offset = shown.nextOffsets.get(folder);
      if (!current || !key || typeof offset !== "number") return;
      RuntimeClient.tree(current.id, folder, offset).then(
        (page) => updateStore(key, current.id, (target) => withMorePage(target, folder, offset, page)),
        (failure: unknown) => onNotice(errorMessage(failure)),
      );
    },
    [latest, updateStore],
  );

  const refreshOf = useCallback((key: string, projectId: string) => void refreshStore(key, projectId), [refreshStore]);

  /** Marks the stores of the project other than the one of `key`, which the change went through. */
  const markOthers = useCallback(
    (key: string, projectId: string, mark: (store: ResourceStore) => ResourceStore) =>
      changeEveryStore((other, otherKey) => (otherKey !== key && other.projectId === projectId ? mark(other) : other)),
    [changeEveryStore],
  );
  const filesChangedIn = useCallback(
    (key: string, current: Project) => {
      loadRootOf(key, current);
      markOthers(key, current.id, withStaleMarks);
    },
    [loadRootOf, markOthers],
  );
  const textSavedIn = useCallback(
    (key: string, projectId: string, path: string) => markOthers(key, projectId, (other) => withStaleText(other, path)),
    [markOthers],
  );

  return { refresh, refreshOf, filesChangedIn, textSavedIn, toggleFolder, loadMore };
}
