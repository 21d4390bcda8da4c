import { afterEach, describe, expect, it, vi } from "vitest";
import productConfig from "../../../../product.config.json";
import {
  checkForUpdate,
  clearUpdateInstalling,
  downloadUpdate,
  fetchPendingUpdate,
  holdSubscription,
  installPendingUpdate,
  listenUpdateDownloadProgress,
  readUpdateInstalling,
  readUpdateProgress,
  readUpdateUrl,
  writeUpdateUrl,
} from "./updateController";

const { storage: keys, migration } = productConfig;
const defaultUrl = productConfig.update.defaultUrl;

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

function store(entries: Record<string, string>) {
  for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
}

describe("readUpdateUrl", () => {
  it.each<[string, Record<string, string>, string]>([
    ["only the legacy key set", { [migration.legacyUpdateUrl]: " https://legacy.example/latest.json " }, "https://legacy.example/latest.json"],
    ["the key holding an empty text", { [keys.updateUrl]: "", [migration.legacyUpdateUrl]: "https://legacy.example/latest.json" }, defaultUrl],
    ["the key holding blanks", { [keys.updateUrl]: "  ", [migration.legacyUpdateUrl]: "https://legacy.example/latest.json" }, defaultUrl],
    ["the key set", { [keys.updateUrl]: " https://u.example/latest.json", [migration.legacyUpdateUrl]: "https://legacy.example/" }, "https://u.example/latest.json"],
    ["nothing stored", {}, defaultUrl],
  ])("with %s", (_, entries, url) => {
    store(entries);
    expect(readUpdateUrl()).toBe(url);
  });

  it("gives the default when the storage throws", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(readUpdateUrl()).toBe(defaultUrl);
  });

  it("stores trimmed under the current key only", () => {
    writeUpdateUrl("  https://u.example/latest.json ");
    expect(localStorage.getItem(keys.updateUrl)).toBe("https://u.example/latest.json");
    expect(localStorage.getItem(migration.legacyUpdateUrl)).toBeNull();
  });
});

describe("readUpdateProgress", () => {
  it.each<[string, string, unknown]>([
    ["total null", '{"downloaded":5,"total":null}', { downloaded: 5, total: null }],
    ["both numbers", '{"downloaded":50,"total":200}', { downloaded: 50, total: 200 }],
    ["a text total", '{"downloaded":5,"total":"200"}', null],
    ["no total", '{"downloaded":5}', null],
    ["no downloaded", '{"total":200}', null],
    ["unparsable JSON", '{"downloaded":', null],
    ["an array", "[5,200]", null],
  ])("with %s", (_, text, progress) => {
    store({ [keys.updateProgress]: text });
    expect(readUpdateProgress()).toEqual(progress);
  });
});

describe("readUpdateInstalling", () => {
  it.each([
    ["1", true],
    ["true", false],
    [" 1", false],
    ["", false],
  ])("reads %j as %s", (text, installing) => {
    store({ [keys.updateInstalling]: text });
    expect(readUpdateInstalling()).toBe(installing);
  });

  it("ignores a storage that throws, for reads and removals", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "removeItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(readUpdateInstalling()).toBe(false);
    expect(() => clearUpdateInstalling()).not.toThrow();
  });
});

describe("outside the shell", () => {
  it("sends nothing and answers as if nothing were there", async () => {
    const invoke = vi.fn();
    expect(window.__QUILLMERE_SHELL__).toBeUndefined();
    await expect(checkForUpdate("https://u.example/latest.json")).resolves.toBeNull();
    await expect(downloadUpdate("https://u.example/latest.json")).resolves.toBeUndefined();
    await expect(installPendingUpdate()).resolves.toBeUndefined();
    await expect(fetchPendingUpdate()).resolves.toBeNull();
    const unlisten = await listenUpdateDownloadProgress(invoke);
    expect(() => unlisten()).not.toThrow();
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe("holdSubscription", () => {
  it("ends a subscription that completes only after it was ended", async () => {
    let complete!: (end: () => void) => void;
    const end = vi.fn();
    const release = holdSubscription(new Promise((resolve) => (complete = resolve)));
    release();
    complete(end);
    await Promise.resolve();
    await Promise.resolve();
    expect(end).toHaveBeenCalledTimes(1);
  });

  it("ends a completed subscription once", async () => {
    const end = vi.fn();
    const release = holdSubscription(Promise.resolve(end));
    await Promise.resolve();
    release();
    release();
    expect(end).toHaveBeenCalledTimes(1);
  });
});
