// Saving a file's text against the revision it was loaded with, and the ways out when the file has changed
// on disk since (overwrite it with the edits, or read it again and drop them) or is gone (create it again
// with the edits). Each asks first.
import type { NoticeAction } from "../../../foundation/dialogs/Notice";
import { errorMessage } from "../../../foundation/errorMessage";
import type { TranslationKey } from "../../../foundation/i18n/i18nContext";
import type { MessageParams } from "../../../foundation/i18n/interpolate";
import { ApiError, RuntimeClient } from "../../../foundation/runtime";
import type { StoreChange } from "../store/resourceStore";
import type { StoreMap } from "../store/storeMap";
import { loadedText, withLoadAnswer, withSavedText } from "./textEntries";
import { nameInText } from "../../../foundation/i18n/nameInText";

/** The runtime's refusal of a save whose expected revision is no longer the file's. */
export const revisionConflictCode = "revision_conflict";

export interface TextSavingContext {
  stores: StoreMap;
  updateExisting(key: string, change: StoreChange): void;
  writeInPlace(key: string, change: StoreChange): void;
  onNotice(message: string, actions?: readonly NoticeAction[]): void;
  t(key: TranslationKey, params?: MessageParams): string;
  /** A file was created again: the explorer of the store of `key` shows it. */
  onFileCreated(key: string, projectId: string): void;
  /** The file at `path` was written through the store of `key`: other stores may hold its old text. */
  onTextSaved(key: string, projectId: string, path: string): void;
}

/** A project file's text in the store of `key`; `name` is what the questions call it. */
export interface SavedFile {
  key: string;
  projectId: string;
  path: string;
  name: string;
}

/** The saves of the pane, reading the pane's newest state through `context` whenever they act. */
export function createTextSaving(context: () => TextSavingContext) {
  // One save of a file at a time: a second one would send the same revision and be refused.
  const inFlight = new Set<string>();

  /** Sends the dirty text over the revision it was loaded with, or over `over`: an overwrite, or, with the
   * revision null, a file to create where none exists. */
  function save(file: SavedFile, over: { revision: unknown } | null = null, onSaved?: () => void): void {
    const { key, projectId, path } = file;
    const entry = context().stores.get(key)?.contents.get(path);
    if (!entry?.dirty) return;
    const flight = `${key}\u0000${path}`;
    if (inFlight.has(flight)) return;
    inFlight.add(flight);
    const { content, revision } = entry;
    RuntimeClient.saveResourceContent(projectId, path, content, over ? over.revision : revision)
      .then(
        (answer) => {
          context().updateExisting(key, (target) => withSavedText(target, path, content, revision, answer.revision));
          context().onTextSaved(key, projectId, path);
          onSaved?.();
        },
        (failure: unknown) => report(file, failure),
      )
      .finally(() => inFlight.delete(flight));
  }

  function report(file: SavedFile, failure: unknown): void {
    const { onNotice } = context();
    if (failure instanceof ApiError && failure.status === 404) {
      // Deleted or renamed since it was opened, perhaps from another conversation: the edits are all that is left.
      onNotice(failure.message, [{ label: "preview.createAgain", run: () => createAgain(file) }]);
      return;
    }
    if (!(failure instanceof ApiError) || failure.code !== revisionConflictCode) {
      onNotice(errorMessage(failure));
      return;
    }
    onNotice(failure.message, [
      { label: "preview.overwriteWithEdits", run: () => overwrite(file) },
      { label: "preview.reloadFromDisk", run: () => reload(file) },
    ]);
  }

  /** Writes the edits over whatever the file holds now, read just before. */
  function overwrite(file: SavedFile): boolean {
    const { t, onNotice } = context();
    if (!window.confirm(t("preview.overwriteConfirm", { name: nameInText(file.name) }))) return false;
    RuntimeClient.resourceContent(file.projectId, file.path).then(
      (current) => save(file, { revision: current.revision }),
      (failure: unknown) => onNotice(errorMessage(failure)),
    );
    return true;
  }

  /** Writes the edits as the file's text where the file no longer exists. */
  function createAgain(file: SavedFile): boolean {
    if (!window.confirm(context().t("preview.createAgainConfirm", { name: nameInText(file.name) }))) return false;
    save(file, { revision: null }, () => context().onFileCreated(file.key, file.projectId));
    return true;
  }

  /** Reads the file again in place of the edits; edits made after the question are not dropped. */
  function reload(file: SavedFile): boolean {
    const { t, stores, onNotice } = context();
    if (!window.confirm(t("preview.discardChanges", { name: nameInText(file.name) }))) return false;
    const discarded = stores.get(file.key)?.contents.get(file.path);
    if (!discarded) return true;
    RuntimeClient.resourceContent(file.projectId, file.path).then(
      (answer) => context().writeInPlace(file.key, (target) => withLoadAnswer(target, file.path, discarded, loadedText(answer))),
      (failure: unknown) => onNotice(errorMessage(failure)),
    );
    return true;
  }

  return { save };
}
