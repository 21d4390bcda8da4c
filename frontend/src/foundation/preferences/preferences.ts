import type { ShellLayout } from "./shellLayout";
import { browserStorage, readStoredWithLegacy } from "./storage";
import {
  preferenceTable,
  type LastConversation,
  type PreferenceDeclaration,
  type PreferenceName,
  type PreferenceValue,
  type WebCapabilityDefaults,
} from "./preferenceTable";

function declarationOf<N extends PreferenceName>(name: N): PreferenceDeclaration<PreferenceValue<N>> {
  return preferenceTable[name] as PreferenceDeclaration<PreferenceValue<N>>;
}

/** Reads one preference from `storage` (the page's local storage when not given). Never throws: a storage
 * failure gives the preference's failure value, malformed stored text its default. */
export function readPreference<N extends PreferenceName>(name: N, storage?: Storage | null): PreferenceValue<N> {
  const declaration = declarationOf(name);
  let stored: string | null;
  try {
    stored = readStoredWithLegacy(storage === undefined ? browserStorage() : storage, declaration.key, declaration.legacyKey);
  } catch {
    return declaration.failureValue ?? declaration.defaultValue;
  }
  try {
    return declaration.parse(stored);
  } catch {
    return declaration.defaultValue;
  }
}

/** Stores one preference under its current key (a value kept as an absent key removes it). A failing
 * storage is ignored: the caller keeps using the value in memory, it is just not remembered. */
export function writePreference<N extends PreferenceName>(
  name: N,
  value: PreferenceValue<N>,
  storage?: Storage | null,
): void {
  const declaration = declarationOf(name);
  const text = declaration.serialize(value);
  try {
    const target = storage === undefined ? browserStorage() : storage;
    if (text === null) target?.removeItem(declaration.key);
    else target?.setItem(declaration.key, text);
  } catch {
    // Not remembered; nothing else to do.
  }
}

/** Removes one preference's current key, so that it reads as its default; the legacy key is left alone.
 * A failing storage is ignored. */
export function removePreference(name: PreferenceName, storage?: Storage | null): void {
  try {
    (storage === undefined ? browserStorage() : storage)?.removeItem(preferenceTable[name].key);
  } catch {
    // Nothing stored can be removed; the next read fails the same way and gives the default.
  }
}

export function readWebCapabilityDefaults(storage?: Storage | null): Readonly<WebCapabilityDefaults> {
  return readPreference("webCapabilityDefaults", storage);
}

export function writeWebCapabilityDefaults(storage: Storage | null | undefined, value: WebCapabilityDefaults): void {
  writePreference("webCapabilityDefaults", value, storage);
}

export function readShellLayout(): Readonly<ShellLayout> {
  return readPreference("shellLayout");
}

export function writeShellLayout(layout: ShellLayout): void {
  writePreference("shellLayout", layout);
}

export function readLastConversation(): LastConversation | null {
  return readPreference("lastConversation");
}

export function writeLastConversation(projectId: string, conversationId: string): void {
  writePreference("lastConversation", { projectId, conversationId });
}
