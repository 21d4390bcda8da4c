/** The page's local storage, or null where the page has none. Reading `window.localStorage` itself
 * throws in some sandboxed contexts, so callers go through this inside their own guard. */
export function browserStorage(): Storage | null {
  return typeof window === "undefined" ? null : window.localStorage;
}

/** The stored text of `key`; when the key holds nothing at all (absent, not merely empty) and a different
 * `legacyKey` is given, the stored text of the legacy key. Storage errors pass through to the caller. */
export function readStoredWithLegacy(
  storage: Storage | null | undefined,
  key: string,
  legacyKey?: string,
): string | null {
  if (!storage) return null;
  const current = storage.getItem(key);
  if (current !== null || !legacyKey || legacyKey === key) return current;
  return storage.getItem(legacyKey);
}
