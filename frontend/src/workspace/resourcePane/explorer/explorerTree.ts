// The explorer's listings in the store, and the rows they show: each change here is a pure step that the
// explorer's requests write through the pane's store update.
import type { ProjectResource, ResourceContent, ResourceTreePage } from "../../../foundation/runtime";
import { classifyResourcePath } from "../fileKinds/classifyResourcePath";
import { type ResourceStore, tabSource, withEntry } from "../store/resourceStore";

export const minExplorerWidth = 190;
/** Taken as the body's width when it cannot be measured. */
const unmeasuredBodyWidth = 285;
export const explorerKeyStep = 16;
export const explorerShiftKeyStep = 40;
export const revisionReloadDelayMs = 300;

/** The root folder's key among the listings. */
export const rootFolder = "";

/** The runtime's page, which is not checked: a missing list counts as empty, a missing offset as complete. */
export function pageItems(page: ResourceTreePage): ProjectResource[] {
  return Array.isArray(page.items) ? page.items : [];
}
export function pageNextOffset(page: ResourceTreePage): number | null {
  return typeof page.next_offset === "number" ? page.next_offset : null;
}

/** A requested explorer width kept between 190 px and two thirds of the body. */
export function clampExplorerWidth(requested: number, bodyWidth: number): number {
  const limit = Math.max(minExplorerWidth, Math.floor(((bodyWidth > 0 ? bodyWidth : unmeasuredBodyWidth) * 2) / 3));
  return Math.min(limit, Math.max(minExplorerWidth, Math.round(requested)));
}

/** No listing at all: the root is read again when the store is shown. */
export function withTreeReset(store: ResourceStore): ResourceStore {
  return { ...store, tree: [], treeLoaded: false, children: new Map(), nextOffsets: new Map(), expanded: new Set() };
}

/** The root's first page, every folder collapsed. */
export function withRootPage(store: ResourceStore, page: ResourceTreePage): ResourceStore {
  return {
    ...store,
    tree: pageItems(page),
    treeLoaded: true,
    children: new Map(),
    nextOffsets: new Map([[rootFolder, pageNextOffset(page)]]),
    expanded: new Set(),
  };
}

/** The folder opened, with its first page when it was just read. */
export function withExpandedFolder(store: ResourceStore, folder: string, page: ResourceTreePage | null): ResourceStore {
  const expanded = new Set(store.expanded).add(folder);
  if (page === null) return { ...store, expanded };
  return {
    ...store,
    expanded,
    children: withEntry(store.children, folder, pageItems(page)),
    nextOffsets: withEntry(store.nextOffsets, folder, pageNextOffset(page)),
  };
}

export function withCollapsedFolder(store: ResourceStore, folder: string): ResourceStore {
  const expanded = new Set(store.expanded);
  expanded.delete(folder);
  return { ...store, expanded };
}

/** A further page of a level appended, unless the level moved on since it was asked for at `offset`. */
export function withMorePage(store: ResourceStore, folder: string, offset: number, page: ResourceTreePage): ResourceStore {
  if (store.nextOffsets.get(folder) !== offset) return store;
  const nextOffsets = withEntry(store.nextOffsets, folder, pageNextOffset(page));
  if (folder === rootFolder) return { ...store, tree: [...store.tree, ...pageItems(page)], nextOffsets };
  return { ...store, nextOffsets, children: withEntry(store.children, folder, [...(store.children.get(folder) ?? []), ...pageItems(page)]) };
}

/** A refresh's first pages: the root and every folder it read; other listings and later pages go. */
export function withRefreshedTree(store: ResourceStore, root: ResourceTreePage, folders: [string, ResourceTreePage][]): ResourceStore {
  return {
    ...store,
    tree: pageItems(root),
    treeLoaded: true,
    children: new Map(folders.map(([folder, page]) => [folder, pageItems(page)])),
    nextOffsets: new Map([[rootFolder, pageNextOffset(root)], ...folders.map(([folder, page]) => [folder, pageNextOffset(page)] as const)]),
    textsStale: false,
  };
}

/** The workspace changed behind a store that is not refreshed now: its root is read again when it is next
 * shown, and so are its clean texts. A store with nothing to mark stays as it is. */
export function withStaleMarks(store: ResourceStore): ResourceStore {
  const textsStale = store.textsStale || store.contents.size > 0;
  if (!store.treeLoaded && textsStale === store.textsStale) return store;
  return { ...store, treeLoaded: false, children: new Map(), nextOffsets: new Map(), textsStale };
}

/** The file at `path` was written behind a store: its clean texts are read again when it is next shown. */
export function withStaleText(store: ResourceStore, path: string): ResourceStore {
  return store.textsStale || !store.contents.has(path) ? store : { ...store, textsStale: true };
}

const refreshedKinds = new Set(["markdown", "html", "text"]);

/** The paths of the store's clean project texts that a change of the workspace may have made old. */
export function cleanTextPaths(store: ResourceStore): string[] {
  const paths = new Set<string>();
  for (const tab of store.tabs) {
    if (tab.kind !== "file" || tabSource(tab) !== "project" || tab.previewUrl !== undefined) continue;
    if (!refreshedKinds.has(classifyResourcePath(tab.path))) continue;
    const text = store.contents.get(tab.path);
    if (text && !text.dirty) paths.add(tab.path);
  }
  return [...paths];
}

/** A re-read text taken only while its entry is still there, still clean and different. */
export function withRefreshedText(store: ResourceStore, path: string, answer: ResourceContent): ResourceStore {
  const text = store.contents.get(path);
  if (!text || text.dirty || text.content === answer.content) return store;
  return {
    ...store,
    contents: withEntry(store.contents, path, {
      ...text,
      content: answer.content,
      revision: answer.revision,
      loading: false,
      error: null,
      encoding: answer.encoding || "utf-8",
    }),
  };
}

export type TreeRow =
  | { kind: "entry"; entry: ProjectResource; depth: number; expanded: boolean }
  | { kind: "more"; folder: string; depth: number };

/** The rows the explorer shows, depth first through the open folders: each level's entries (dot-files only
 * when asked) and, while the level has a further page, its load-more button, which no filter hides. */
export function visibleTreeRows(store: Pick<ResourceStore, "tree" | "children" | "nextOffsets" | "expanded" | "showHiddenFiles">): TreeRow[] {
  const rows: TreeRow[] = [];
  const visited = new Set<string>();
  const addLevel = (items: readonly ProjectResource[], folder: string, depth: number) => {
    visited.add(folder);
    for (const entry of items) {
      if (!store.showHiddenFiles && entry.name.startsWith(".")) continue;
      const expanded = entry.kind === "directory" && store.expanded.has(entry.path);
      rows.push({ kind: "entry", entry, depth, expanded });
      // A listing that names a folder already shown (never from a sound runtime) is not walked again.
      if (expanded && !visited.has(entry.path)) addLevel(store.children.get(entry.path) ?? [], entry.path, depth + 1);
    }
    if (typeof store.nextOffsets.get(folder) === "number") rows.push({ kind: "more", folder, depth });
  };
  addLevel(store.tree, rootFolder, 0);
  return rows;
}
