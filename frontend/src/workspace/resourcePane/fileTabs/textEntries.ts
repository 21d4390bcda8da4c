// The store changes of a file's cached text: the load placeholder and its answer, edits, and saves.
import type { ResourceContent } from "../../../foundation/runtime";
import { type ResourceStore, type ResourceText, withEntry } from "../store/resourceStore";

export function loadingText(): ResourceText {
  return { content: "", revision: null, loading: true, error: null, dirty: false, encoding: null };
}

export function loadedText(answer: ResourceContent): ResourceText {
  return { content: answer.content, revision: answer.revision, loading: false, error: null, dirty: false, encoding: answer.encoding || "utf-8" };
}

export function failedText(message: string): ResourceText {
  return { content: "", revision: null, loading: false, error: message, dirty: false, encoding: null };
}

/** The placeholder added unless the path already has an entry. */
export function withPlaceholder(store: ResourceStore, path: string, placeholder: ResourceText): ResourceStore {
  return store.contents.has(path) ? store : { ...store, contents: withEntry(store.contents, path, placeholder) };
}

/** The answer to a load, written only over the very entry (a placeholder, or the text a reload replaces)
 * that asked for it. */
export function withLoadAnswer(store: ResourceStore, path: string, placeholder: ResourceText, answer: ResourceText): ResourceStore {
  return store.contents.get(path) === placeholder ? { ...store, contents: withEntry(store.contents, path, answer) } : store;
}

/** The edited text, marked dirty; nothing without an entry. */
export function withEditedText(store: ResourceStore, path: string, content: string): ResourceStore {
  const entry = store.contents.get(path);
  if (!entry || (entry.dirty && entry.content === content)) return store;
  return { ...store, contents: withEntry(store.contents, path, { ...entry, content, dirty: true }) };
}

/**
 * A successful save of `sent` by an entry that was on `baseRevision` when the save began (the revision it
 * was sent over, or the older one an overwrite replaced): the file now holds that text under `revision`,
 * so an entry still on `baseRevision` takes the new revision, and is clean again only when it still holds
 * exactly the text sent. (Text typed meanwhile stays dirty and is saved over the new revision next time.)
 */
export function withSavedText(store: ResourceStore, path: string, sent: string, baseRevision: unknown, revision: unknown): ResourceStore {
  const entry = store.contents.get(path);
  if (!entry || entry.revision !== baseRevision) return store;
  return { ...store, contents: withEntry(store.contents, path, { ...entry, revision, dirty: entry.content !== sent }) };
}
