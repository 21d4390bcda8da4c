// The texts of file tabs: loaded once per path when a tab of it is shown, saved from the save button or
// Ctrl+S / Cmd+S against the revision they were loaded with (see textSaving).
import { useCallback, useEffect, useState } from "react";
import type { NoticeAction } from "../../../foundation/dialogs/Notice";
import { errorMessage } from "../../../foundation/errorMessage";
import type { TranslationKey } from "../../../foundation/i18n/i18nContext";
import type { MessageParams } from "../../../foundation/i18n/interpolate";
import { type Project, RuntimeClient } from "../../../foundation/runtime";
import { classifyResourcePath } from "../fileKinds/classifyResourcePath";
import { useLatest } from "../../conversationHandlers/useLatest";
import { activeTab, type ResourceStore, type StoreChange, tabSource } from "../store/resourceStore";
import type { StoreMap } from "../store/storeMap";
import { isEditableKind } from "./editableText";
import { failedText, loadedText, loadingText, withLoadAnswer, withPlaceholder } from "./textEntries";
import { createTextSaving } from "./textSaving";

export interface FileTextsInput {
  project: Project | null;
  storeKey: string | null;
  store: ResourceStore;
  /** Every workspace's store: a save's ways out act on the store they began in. */
  stores: StoreMap;
  /** The pane is open. */
  open: boolean;
  updateStore(key: string, projectId: string, change: StoreChange): void;
  updateExisting(key: string, change: StoreChange): void;
  /** The answer of a text load, written without reordering the stores. */
  writeInPlace(key: string, change: StoreChange): void;
  onNotice(message: string, actions?: readonly NoticeAction[]): void;
  t(key: TranslationKey, params?: MessageParams): string;
  /** A save created its file again: the explorer of the store of `key` reads it again. */
  onFileCreated(key: string, projectId: string): void;
  /** A save wrote the file at `path` through the store of `key`. */
  onTextSaved(key: string, projectId: string, path: string): void;
}

/** Loads the active tab's text when needed; answers the save of the active tab. */
export function useFileTexts(input: FileTextsInput): { save(): void } {
  const latest = useLatest(input);
  const tab = activeTab(input.store);
  const projectId = input.project?.id ?? null;

  useEffect(() => {
    const { project, storeKey, store, updateStore, writeInPlace } = latest.current;
    const shown = activeTab(store);
    if (!project || !storeKey || !shown || shown.kind !== "file" || tabSource(shown) === "attachment") return;
    if (!isEditableKind(classifyResourcePath(shown.path)) || store.contents.has(shown.path)) return;
    const { path } = shown;
    const placeholder = loadingText();
    updateStore(storeKey, project.id, (target) => withPlaceholder(target, path, placeholder));
    const request = tabSource(shown) === "local" ? RuntimeClient.localPreviewContent(path) : RuntimeClient.resourceContent(project.id, path);
    void request
      .then(loadedText, (failure: unknown) => failedText(errorMessage(failure)))
      .then((answer) => writeInPlace(storeKey, (target) => withLoadAnswer(target, path, placeholder, answer)));
  }, [tab?.id, tab?.path, projectId, input.storeKey, latest]);

  const [saving] = useState(() => createTextSaving(() => latest.current));
  const save = useCallback(() => {
    const { project, storeKey, store } = latest.current;
    const shown = activeTab(store);
    if (!project || !storeKey || !shown || shown.kind !== "file" || tabSource(shown) !== "project") return;
    saving.save({ key: storeKey, projectId: project.id, path: shown.path, name: shown.name });
  }, [latest, saving]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key.toLowerCase() !== "s" || !(event.ctrlKey || event.metaKey)) return;
      const { open, store } = latest.current;
      const shown = activeTab(store);
      if (!open || !store.editing || shown?.kind !== "file" || store.contents.get(shown.path)?.dirty !== true) return;
      event.preventDefault();
      save();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [latest, save]);

  return { save };
}
