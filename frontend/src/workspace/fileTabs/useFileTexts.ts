// The texts of file tabs: loaded once per path when a tab of it is shown, saved from the save button or
// Ctrl+S / Cmd+S against the revision they were loaded with.
import { useCallback, useEffect, useRef } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { type Project, RuntimeClient } from "../../foundation/runtime";
import { classifyResourcePath } from "../fileKinds/classifyResourcePath";
import { useLatest } from "../conversationHandlers/useLatest";
import { activeTab, type ResourceStore, type StoreChange, tabSource } from "../resourcePane/store/resourceStore";
import { isEditableKind } from "./editableText";
import { failedText, loadedText, loadingText, withLoadAnswer, withPlaceholder, withSavedText } from "./textEntries";

export interface FileTextsInput {
  project: Project | null;
  storeKey: string | null;
  store: ResourceStore;
  /** The pane is open. */
  open: boolean;
  updateStore(key: string, projectId: string, change: StoreChange): void;
  updateExisting(key: string, change: StoreChange): void;
  /** The answer of a text load, written without reordering the stores. */
  writeInPlace(key: string, change: StoreChange): void;
  onNotice(message: string): void;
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

  // One save of a file at a time: a second one would send the same revision and be refused.
  const saving = useRef(new Set<string>());
  const save = useCallback(() => {
    const { project, storeKey, store, updateExisting, onNotice } = latest.current;
    const shown = activeTab(store);
    if (!project || !storeKey || !shown || shown.kind !== "file" || tabSource(shown) !== "project") return;
    const entry = store.contents.get(shown.path);
    if (!entry?.dirty) return;
    const { path } = shown;
    const flight = `${storeKey}\u0000${path}`;
    if (saving.current.has(flight)) return;
    saving.current.add(flight);
    const { content, revision } = entry;
    RuntimeClient.saveResourceContent(project.id, path, content, revision)
      .then(
        (answer) => updateExisting(storeKey, (target) => withSavedText(target, path, content, revision, answer.revision)),
        (failure: unknown) => onNotice(errorMessage(failure)),
      )
      .finally(() => saving.current.delete(flight));
  }, [latest]);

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
