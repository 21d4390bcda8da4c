import type { ShellLayout } from "./shellLayout";
import { browserStorage, readStoredWithLegacy } from "./storage";
import {
  preferenceTable,
  type LastConversation,
  type PreferenceDeclaration,
  type PreferenceName,
  type PreferenceValue,
} from "./preferenceTable";

function declarationOf<N extends PreferenceName>(name: N): PreferenceDeclaration<PreferenceValue<N>> {
  return preferenceTable[name] as PreferenceDeclaration<PreferenceValue<N>>;
}

/// Reads one preference from `storage` (the page's local storage when not given). Never throws: a storage
/// failure gives the preference's failure value, malformed stored text its default.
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

/// Stores one preference under its current key. A failing storage is ignored: the caller keeps using the
/// value in memory, it is just not remembered.
export function writePreference<N extends PreferenceName>(
  name: N,
  value: PreferenceValue<N>,
  storage?: Storage | null,
): void {
  const declaration = declarationOf(name);
  try {
    (storage === undefined ? browserStorage() : storage)?.setItem(declaration.key, declaration.serialize(value));
  } catch {
    // Not remembered; nothing else to do.
  }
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
