import { afterEach, describe, expect, it } from "vitest";
import { PRODUCT_CONFIG } from "../productConfig";
import { lastConversationKey, preferenceTable } from "./preferenceTable";
import {
  readLastConversation,
  readPreference,
  readShellLayout,
  readWebCapabilityDefaults,
  removePreference,
  writeLastConversation,
  writePreference,
  writeShellLayout,
  writeWebCapabilityDefaults,
} from "./preferences";
import { readStoredWithLegacy } from "./storage";

const { storage: keys, migration } = PRODUCT_CONFIG;

function memoryStorage(entries: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(entries));
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    getItem: (key) => map.get(key) ?? null,
    key: (index) => [...map.keys()][index] ?? null,
    removeItem: (key) => void map.delete(key),
    setItem: (key, value) => void map.set(key, String(value)),
  };
}

function failingStorage(): Storage {
  const fail = () => {
    throw new DOMException("storage disabled", "SecurityError");
  };
  return { length: 0, clear: fail, getItem: fail, key: fail, removeItem: fail, setItem: fail };
}

afterEach(() => localStorage.clear());

describe("readStoredWithLegacy", () => {
  it.each([
    ["current key present", { a: "x", legacy: "y" }, "x"],
    ["empty current key hides the legacy key", { a: "", legacy: "y" }, ""],
    ["absent current key falls back to the legacy key", { legacy: "y" }, "y"],
    ["neither key present", {}, null],
  ])("%s", (_title, entries, expected) => {
    expect(readStoredWithLegacy(memoryStorage(entries), "a", "legacy")).toBe(expected);
  });

  it("gives none without a storage and ignores a legacy key equal to the key", () => {
    expect(readStoredWithLegacy(null, "a", "legacy")).toBeNull();
    expect(readStoredWithLegacy(memoryStorage({}), "a", "a")).toBeNull();
  });

  it("lets storage errors reach the caller", () => {
    expect(() => readStoredWithLegacy(failingStorage(), "a")).toThrow("storage disabled");
  });
});

describe("readPreference", () => {
  it.each([
    ["theme", { [keys.theme]: "light" }, "light"],
    ["theme", { [keys.theme]: "system" }, "system"],
    ["theme", { [keys.theme]: "Light" }, "dark"],
    ["theme", { [keys.theme]: "", [migration.legacyTheme]: "light" }, "dark"],
    ["theme", { [migration.legacyTheme]: "light" }, "light"],
    ["accent", { [keys.accent]: "coral" }, "coral"],
    ["accent", { [keys.accent]: "orange" }, "mono"],
    ["accent", { [migration.legacyAccent]: "teal" }, "teal"],
    ["accent", {}, "mono"],
    ["chatDensity", { [keys.chatDensity]: "compact" }, "compact"],
    ["chatDensity", { [keys.chatDensity]: "Compact" }, "standard"],
    ["locale", { [keys.locale]: "zh-CN" }, "zh-CN"],
    ["locale", { [keys.locale]: "zh-cn" }, "system"],
    ["locale", { [keys.locale]: "", [migration.legacyLocale]: "en-US" }, "system"],
    ["locale", { [migration.legacyLocale]: "en-US" }, "en-US"],
  ] as const)("%s from %j gives %s", (name, entries, expected) => {
    expect(readPreference(name, memoryStorage(entries))).toBe(expected);
  });

  it.each([
    ["theme", "dark"],
    ["accent", "neutral"],
    ["chatDensity", "standard"],
    ["locale", "system"],
    ["webCapabilityDefaults", { webSearchEnabled: true, webResearchEnabled: false }],
    ["shellLayout", { sidebarWidth: 280, previewWidth: 420, sidebarCollapsed: false }],
    ["lastConversation", null],
    ["updateUrl", PRODUCT_CONFIG.update.defaultUrl],
    ["updateInstalling", false],
    ["updateProgress", null],
  ] as const)("%s falls back to its failure value when storage throws", (name, expected) => {
    expect(readPreference(name, failingStorage())).toEqual(expected);
  });

  it("reads the page's local storage when no storage is given", () => {
    localStorage.setItem(keys.theme, "light");
    expect(readPreference("theme")).toBe("light");
  });
});

describe("web capability defaults", () => {
  it.each([
    ["nothing stored", undefined, { webSearchEnabled: true, webResearchEnabled: false }],
    ["an empty text", "", { webSearchEnabled: true, webResearchEnabled: false }],
    ["malformed JSON", "{", { webSearchEnabled: true, webResearchEnabled: false }],
    ["an array", "[true]", { webSearchEnabled: true, webResearchEnabled: false }],
    ["null", "null", { webSearchEnabled: true, webResearchEnabled: false }],
    [
      "a non-boolean field keeps its default",
      '{"webSearchEnabled":"yes","webResearchEnabled":true}',
      { webSearchEnabled: true, webResearchEnabled: true },
    ],
    ["both fields", '{"webSearchEnabled":false,"webResearchEnabled":true,"x":1}', { webSearchEnabled: false, webResearchEnabled: true }],
  ])("%s", (_title, stored, expected) => {
    const storage = memoryStorage(stored === undefined ? {} : { [keys.webCapabilityDefaults]: stored });
    expect(readPreference("webCapabilityDefaults", storage)).toEqual(expected);
  });

  it("writes compact JSON in field order and drops unknown fields", () => {
    const storage = memoryStorage();
    const value = { webResearchEnabled: true, webSearchEnabled: false, extra: 1 };
    writeWebCapabilityDefaults(storage, value);
    expect(storage.getItem(keys.webCapabilityDefaults)).toBe('{"webSearchEnabled":false,"webResearchEnabled":true}');
    expect(readWebCapabilityDefaults(storage)).toEqual({ webSearchEnabled: false, webResearchEnabled: true });
  });

  it("reads and writes the page's local storage when no storage is given", () => {
    writeWebCapabilityDefaults(undefined, { webSearchEnabled: false, webResearchEnabled: false });
    expect(readWebCapabilityDefaults()).toEqual({ webSearchEnabled: false, webResearchEnabled: false });
  });
});

describe("update state", () => {
  const defaultUrl = PRODUCT_CONFIG.update.defaultUrl;

  it.each([
    ["nothing stored", {}, defaultUrl],
    ["a stored URL, trimmed", { [keys.updateUrl]: "  https://example.test/latest.json " }, "https://example.test/latest.json"],
    ["the legacy key while the current one is absent", { [migration.legacyUpdateUrl]: "https://old.test/u.json" }, "https://old.test/u.json"],
    ["a blank text hides the legacy key", { [keys.updateUrl]: "  ", [migration.legacyUpdateUrl]: "https://old.test/u.json" }, defaultUrl],
  ])("the update URL from %s", (_title, entries, expected) => {
    expect(readPreference("updateUrl", memoryStorage(entries))).toBe(expected);
  });

  it("stores the update URL trimmed under the current key only", () => {
    const storage = memoryStorage({ [migration.legacyUpdateUrl]: "https://old.test/u.json" });
    writePreference("updateUrl", " https://example.test/latest.json\n", storage);
    expect(storage.getItem(keys.updateUrl)).toBe("https://example.test/latest.json");
    expect(storage.getItem(migration.legacyUpdateUrl)).toBe("https://old.test/u.json");
  });

  it.each([
    ["1", true],
    ["true", false],
    [" 1", false],
  ])("the installing flag stored as %j reads %s; its legacy key is never read", (stored, expected) => {
    expect(readPreference("updateInstalling", memoryStorage({ [keys.updateInstalling]: stored }))).toBe(expected);
    expect(readPreference("updateInstalling", memoryStorage({ [migration.legacyUpdateInstalling]: "1" }))).toBe(false);
  });

  it("keeps the installing flag as 1 while set and as an absent key otherwise", () => {
    const storage = memoryStorage();
    writePreference("updateInstalling", true, storage);
    expect(storage.getItem(keys.updateInstalling)).toBe("1");
    writePreference("updateInstalling", false, storage);
    expect(storage.getItem(keys.updateInstalling)).toBeNull();
  });

  it.each([
    ['{"downloaded":10,"total":null}', { downloaded: 10, total: null }],
    ['{"downloaded":10,"total":400,"extra":1}', { downloaded: 10, total: 400 }],
    ['{"downloaded":10,"total":"400"}', null],
    ['{"total":400}', null],
    ["{", null],
    ["[10,400]", null],
  ])("the progress stored as %s reads %j", (stored, expected) => {
    expect(readPreference("updateProgress", memoryStorage({ [keys.updateProgress]: stored }))).toEqual(expected);
  });

  it("writes the progress as compact JSON in field order and ignores its legacy key", () => {
    const storage = memoryStorage({ [migration.legacyUpdateProgress]: '{"downloaded":1,"total":2}' });
    expect(readPreference("updateProgress", storage)).toBeNull();
    writePreference("updateProgress", { total: 400, downloaded: 10 }, storage);
    expect(storage.getItem(keys.updateProgress)).toBe('{"downloaded":10,"total":400}');
  });
});

describe("removePreference", () => {
  it("removes the current key so that the default reads again, and leaves the legacy key", () => {
    const storage = memoryStorage({ [keys.updateUrl]: "https://example.test/a.json", [migration.legacyUpdateUrl]: "https://old.test/u.json" });
    removePreference("updateUrl", storage);
    expect(storage.getItem(keys.updateUrl)).toBeNull();
    expect(storage.getItem(migration.legacyUpdateUrl)).toBe("https://old.test/u.json");
    const progress = memoryStorage({ [keys.updateProgress]: '{"downloaded":1,"total":null}' });
    removePreference("updateProgress", progress);
    expect(readPreference("updateProgress", progress)).toBeNull();
  });

  it("ignores a failing storage", () => {
    expect(() => removePreference("updateInstalling", failingStorage())).not.toThrow();
  });
});

describe("shell layout", () => {
  it.each([
    ["nothing stored", undefined, { sidebarWidth: 280, previewWidth: 420, sidebarCollapsed: false }],
    ["malformed JSON", "{oops", { sidebarWidth: 280, previewWidth: 420, sidebarCollapsed: false }],
    [
      "numeric texts are no widths, truthy collapse counts",
      '{"sidebarWidth":"300","sidebarCollapsed":1}',
      { sidebarWidth: 280, previewWidth: 420, sidebarCollapsed: true },
    ],
    [
      "fractional widths are kept as stored",
      '{"sidebarWidth":301.5,"previewWidth":12,"sidebarCollapsed":false}',
      { sidebarWidth: 301.5, previewWidth: 12, sidebarCollapsed: false },
    ],
    ["a bare number", "5", { sidebarWidth: 280, previewWidth: 420, sidebarCollapsed: false }],
  ])("%s", (_title, stored, expected) => {
    if (stored !== undefined) localStorage.setItem(keys.layout, stored);
    expect(readShellLayout()).toEqual(expected);
  });

  it("falls back to the legacy key only while the current key is absent", () => {
    localStorage.setItem(migration.legacyLayout, '{"sidebarWidth":333}');
    expect(readShellLayout().sidebarWidth).toBe(333);
    localStorage.setItem(keys.layout, "");
    expect(readShellLayout().sidebarWidth).toBe(280);
  });

  it("writes the current key only, never the legacy key", () => {
    localStorage.setItem(migration.legacyLayout, '{"sidebarWidth":333}');
    writeShellLayout({ sidebarCollapsed: true, previewWidth: 400, sidebarWidth: 250 });
    expect(localStorage.getItem(keys.layout)).toBe('{"sidebarWidth":250,"previewWidth":400,"sidebarCollapsed":true}');
    expect(localStorage.getItem(migration.legacyLayout)).toBe('{"sidebarWidth":333}');
  });
});

describe("last conversation", () => {
  it("round-trips through its fixed key", () => {
    writeLastConversation("p1", "c1");
    expect(localStorage.getItem(lastConversationKey)).toBe('{"projectId":"p1","conversationId":"c1"}');
    expect(readLastConversation()).toEqual({ projectId: "p1", conversationId: "c1" });
  });

  it.each([
    ['{"projectId":7,"conversationId":"c1"}'],
    ['{"projectId":"p1"}'],
    ["not json"],
    [""],
  ])("gives none for %j", (stored) => {
    localStorage.setItem(lastConversationKey, stored);
    expect(readLastConversation()).toBeNull();
  });
});

describe("writePreference", () => {
  it("ignores a failing storage", () => {
    expect(() => writePreference("theme", "light", failingStorage())).not.toThrow();
  });

  it("never writes a legacy key", () => {
    const storage = memoryStorage();
    for (const name of Object.keys(preferenceTable) as (keyof typeof preferenceTable)[]) {
      writePreference(name, preferenceTable[name].defaultValue as never, storage);
    }
    const legacyKeys = Object.values(preferenceTable).flatMap((declaration) =>
      "legacyKey" in declaration && declaration.legacyKey ? [declaration.legacyKey] : [],
    );
    expect(legacyKeys).toHaveLength(5);
    for (const key of legacyKeys) expect(storage.getItem(key)).toBeNull();
    // Every preference but the two whose default is an absent key.
    expect(storage.length).toBe(Object.keys(preferenceTable).length - 2);
  });
});
