// What the context menu's operations do to the pane's state, apart from the requests: the menu's place,
// the full path to copy, the name check, the delete prompt, and the store after a rename or delete.
import type { TranslationKey } from "../../../foundation/i18n/i18nContext";
import type { MessageParams } from "../../../foundation/i18n/interpolate";
import type { ProjectResource } from "../../../foundation/runtime";
import { classifyResourcePath } from "../fileKinds/classifyResourcePath";
import { withTreeReset } from "../explorer/explorerTree";
import { prunePerTabMaps, resourceTabId, type ResourceStore, type ResourceTab, tabSource } from "../store/resourceStore";
import type { StoreMap } from "../store/storeMap";
import { isSameOrInside, replacePathPrefix } from "./resourcePaths";
import { nameInText, namesInText } from "../../../foundation/i18n/nameInText";

type Translate = (key: TranslationKey, params?: MessageParams) => string;

export const menuWidth = 190;
export const menuHeight = 138;
export const menuHeightWithRecognition = 174;
const menuMargin = 8;

/** Where the menu goes for a click at `point`, kept inside the window. */
export function contextMenuPosition(point: { x: number; y: number }, view: { width: number; height: number }, offersRecognition: boolean) {
  const height = offersRecognition ? menuHeightWithRecognition : menuHeight;
  return {
    left: Math.max(menuMargin, Math.min(point.x, view.width - menuWidth)),
    top: Math.max(menuMargin, Math.min(point.y, view.height - height)),
  };
}

/** The image formats a vision model takes. */
const recognizableImage = /\.(png|jpe?g|webp)$/i;

export function offersImageRecognition(item: ProjectResource): boolean {
  return item.kind === "file" && classifyResourcePath(item.path) === "image" && recognizableImage.test(item.path);
}

/** The entry's path on disk, written with the separator of the project folder's own path. */
export function fullResourcePath(canonicalPath: string, path: string): string {
  const separator = canonicalPath.includes("\\") ? "\\" : "/";
  let folder = canonicalPath;
  while (folder.endsWith(separator)) folder = folder.slice(0, -1);
  return `${folder}${separator}${path.replaceAll("/", separator)}`;
}

/** A name that would move the entry elsewhere instead of renaming it. */
export function isRefusedResourceName(trimmedName: string): boolean {
  return trimmedName.includes("/") || trimmedName.includes("\\") || trimmedName === "." || trimmedName === "..";
}

/** The texts at or inside `path` that hold unsaved edits. */
export function unsavedPathsWithin(store: ResourceStore, path: string): string[] {
  return [...store.contents].filter(([key, text]) => text.dirty && isSameOrInside(key, path)).map(([key]) => key).sort();
}

/** The unsaved texts at or inside `path`: in the store the operation changes, and in the stores of the
 * project's other workspaces, whose tabs it leaves where they are. */
export interface UnsavedTexts {
  here: string[];
  elsewhere: string[];
}

export function unsavedTextsWithin(stores: StoreMap, currentKey: string, projectId: string, path: string): UnsavedTexts {
  const elsewhere = new Set<string>();
  for (const [key, store] of stores) {
    if (key !== currentKey && store.projectId === projectId) unsavedPathsWithin(store, path).forEach((unsaved) => elsewhere.add(unsaved));
  }
  const current = stores.get(currentKey);
  return { here: current ? unsavedPathsWithin(current, path) : [], elsewhere: [...elsewhere].sort() };
}

const kindText = (t: Translate, item: ProjectResource) => t(item.kind === "directory" ? "preview.folder" : "preview.file");
const elsewhereText = (t: Translate, paths: string[]) => t("preview.unsavedElsewhere", { files: namesInText(paths) });

/** The delete question, naming the unsaved edits the delete would throw away, and those of other workspaces. */
export function deletePrompt(t: Translate, item: ProjectResource, unsaved: UnsavedTexts): string {
  const parts = [t("preview.deletePrompt", { kind: kindText(t, item), name: nameInText(item.name) })];
  if (unsaved.here.length > 0) parts.push(t("preview.deleteLosesEdits", { files: namesInText(unsaved.here) }));
  if (unsaved.elsewhere.length > 0) parts.push(elsewhereText(t, unsaved.elsewhere));
  return parts.join("\n\n");
}

/** The question before a rename that would leave unsaved edits of other workspaces at the old path; none when
 * there are none (the renamed store's own edits move with it). */
export function renamePrompt(t: Translate, item: ProjectResource, unsaved: UnsavedTexts): string | null {
  if (unsaved.elsewhere.length === 0) return null;
  return `${t("preview.renamePrompt", { kind: kindText(t, item), name: nameInText(item.name) })}\n\n${elsewhereText(t, unsaved.elsewhere)}`;
}

/** Tabs of project files: the ones a rename or delete in the project moves or removes. */
function isProjectFileTab(tab: ResourceTab): boolean {
  return tab.kind === "file" && tabSource(tab) !== "local" && tab.previewUrl === undefined;
}

const projectTabPrefix = resourceTabId("project", "");

/** A tab id of a project file follows its file; other ids stay. */
function movedTabId(id: string, from: string, to: string): string {
  return id.startsWith(projectTabPrefix) ? resourceTabId("project", replacePathPrefix(id.slice(projectTabPrefix.length), from, to)) : id;
}

function withMovedKeys<V>(map: ReadonlyMap<string, V>, move: (key: string) => string): ReadonlyMap<string, V> {
  return new Map([...map].map(([key, value]) => [move(key), value]));
}

/** The store after `from` was renamed: tabs, texts (unsaved ones too), per-tab settings and the active tab
 * follow the new path; only the renamed file's own tab takes the new name. The tree starts over. */
export function withRenamedResource(store: ResourceStore, from: string, renamed: { path: string; name: string }): ResourceStore {
  const to = renamed.path;
  const moveId = (id: string) => movedTabId(id, from, to);
  return withTreeReset({
    ...store,
    tabs: store.tabs.map((tab) => {
      if (!isProjectFileTab(tab) || !isSameOrInside(tab.path, from)) return tab;
      const path = replacePathPrefix(tab.path, from, to);
      return { ...tab, path, id: resourceTabId("project", path), name: tab.path === from ? renamed.name : tab.name };
    }),
    contents: withMovedKeys(store.contents, (key) => replacePathPrefix(key, from, to)),
    webFrameKeys: withMovedKeys(store.webFrameKeys, moveId),
    webZooms: withMovedKeys(store.webZooms, moveId),
    imageFits: withMovedKeys(store.imageFits, moveId),
    imageZooms: withMovedKeys(store.imageZooms, moveId),
    activeId: store.activeId === null ? null : moveId(store.activeId),
  });
}

/** The store after `path` was deleted: its project tabs go with their texts (unsaved ones too) and
 * settings; an active tab among them gives way to the first remaining one. The tree starts over. */
export function withDeletedResource(store: ResourceStore, path: string): ResourceStore {
  const removed = new Set(store.tabs.filter((tab) => isProjectFileTab(tab) && isSameOrInside(tab.path, path)).map((tab) => tab.id));
  const tabs = store.tabs.filter((tab) => !removed.has(tab.id));
  const activeRemoved = store.activeId !== null && removed.has(store.activeId);
  const kept = prunePerTabMaps(store, (id) => !removed.has(id));
  return withTreeReset({
    ...kept,
    tabs,
    contents: new Map([...store.contents].filter(([key]) => !isSameOrInside(key, path))),
    activeId: activeRemoved ? (tabs[0]?.id ?? null) : store.activeId,
    editing: activeRemoved ? false : store.editing,
  });
}
