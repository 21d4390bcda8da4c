// The resource pane's state of one workspace: its tree, tabs, cached texts and per-tab view settings.
// Nothing of it is persisted; it lives as long as the page, within the limits of the store map.
import type { ProjectResource } from "../../../foundation/runtime";

export type ResourceTabSource = "project" | "local" | "attachment";

export interface ResourceTab {
  id: string;
  kind: "file" | "web";
  /** Project-relative with "/" for project files, absolute for local files, the file name for
   * attachments, empty for web tabs. */
  path: string;
  name: string;
  /** Absent means "project". */
  source?: ResourceTabSource;
  /** Attachments only: the address that shows the attachment. */
  previewUrl?: string;
  /** Web tabs only; may be empty. */
  url?: string;
}

/** The cached text of one file, shared by every file tab of its path. */
export interface ResourceText {
  content: string;
  /** Opaque: the runtime's revision, sent back unchanged when saving. */
  revision: unknown;
  loading: boolean;
  error: string | null;
  dirty: boolean;
  encoding: string | null;
}

export interface ResourceStore {
  projectId: string;
  tree: ProjectResource[];
  treeLoaded: boolean;
  children: ReadonlyMap<string, ProjectResource[]>;
  /** Paging offset per folder; the root folder's key is "". */
  nextOffsets: ReadonlyMap<string, number | null>;
  expanded: ReadonlySet<string>;
  /** In opening order. */
  tabs: ResourceTab[];
  activeId: string | null;
  /** By file path. */
  contents: ReadonlyMap<string, ResourceText>;
  editing: boolean;
  explorerVisible: boolean;
  webExplorerVisible: boolean;
  showHiddenFiles: boolean;
  webDrafts: ReadonlyMap<string, string>;
  webFrameKeys: ReadonlyMap<string, number>;
  webZooms: ReadonlyMap<string, number>;
  imageFits: ReadonlyMap<string, boolean>;
  imageZooms: ReadonlyMap<string, number>;
  explorerWidth: number;
  /** The workspace changed while only the tree was marked stale: clean texts are read again when the
   * store is next shown. */
  textsStale: boolean;
}

export type StoreChange = (store: ResourceStore) => ResourceStore;

export const defaultExplorerWidth = 190;

export function createResourceStore(projectId: string): ResourceStore {
  return {
    projectId,
    tree: [],
    treeLoaded: false,
    children: new Map(),
    nextOffsets: new Map(),
    expanded: new Set(),
    tabs: [],
    activeId: null,
    contents: new Map(),
    editing: false,
    explorerVisible: true,
    webExplorerVisible: false,
    showHiddenFiles: false,
    webDrafts: new Map(),
    webFrameKeys: new Map(),
    webZooms: new Map(),
    imageFits: new Map(),
    imageZooms: new Map(),
    explorerWidth: defaultExplorerWidth,
    textsStale: false,
  };
}

/** The id of a project or local file's tab; a local file's path is absolute. */
export function resourceTabId(source: "project" | "local", path: string): string {
  return `file:${source}:${path}`;
}

export function tabSource(tab: ResourceTab): ResourceTabSource {
  return tab.source ?? "project";
}

export function activeTab(store: ResourceStore): ResourceTab | null {
  return store.tabs.find((tab) => tab.id === store.activeId) ?? null;
}

/** Some text of the store holds edits not yet saved. */
export function holdsDirtyText(store: ResourceStore): boolean {
  for (const text of store.contents.values()) if (text.dirty) return true;
  return false;
}

/** The map keys of the per-tab settings, which go with their tab. */
export const perTabMaps = ["webDrafts", "webFrameKeys", "webZooms", "imageFits", "imageZooms"] as const;

/** The per-tab maps keeping only the entries of `keep`. */
export function prunePerTabMaps(store: ResourceStore, keep: (tabId: string) => boolean): ResourceStore {
  let pruned = store;
  for (const field of perTabMaps) {
    const entries = [...store[field].entries()] as [string, never][];
    if (entries.every(([id]) => keep(id))) continue;
    pruned = { ...pruned, [field]: new Map(entries.filter(([id]) => keep(id))) };
  }
  return pruned;
}

/** A map with one entry set, leaving the given one unchanged. */
export function withEntry<K, V>(map: ReadonlyMap<K, V>, key: K, value: V): ReadonlyMap<K, V> {
  const next = new Map(map);
  next.set(key, value);
  return next;
}
