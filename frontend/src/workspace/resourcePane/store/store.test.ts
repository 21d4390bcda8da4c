import { closeTab, closingLosesEdits } from "../closeTab";
import { evictResourceTabs, maxCachedTextBytes } from "./evictResourceTabs";
import { createResourceStore, type ResourceStore, type ResourceTab, type ResourceText } from "./resourceStore";
import { resourceStoreKey, updateStoreMap, writeStoreInPlace, type StoreMap } from "./storeMap";

const fileTab = (path: string, id = `file:project:${path}`): ResourceTab => ({ id, kind: "file", path, name: path, source: "project" });
const webTab = (n: number): ResourceTab => ({ id: `web:${n}`, kind: "web", path: "", name: "Web", url: "" });
const text = (length: number, dirty = false): ResourceText => ({
  content: "x".repeat(length),
  revision: 1,
  loading: false,
  error: null,
  dirty,
  encoding: "utf-8",
});
const storeOf = (fields: Partial<ResourceStore>): ResourceStore => ({ ...createResourceStore("p"), ...fields });
const ids = (store: ResourceStore) => store.tabs.map((tab) => tab.id);

describe("the store map", () => {
  const writeKeys = (keys: string[], current: string | null) =>
    keys.reduce<StoreMap>((map, key) => updateStoreMap(map, key, "p", (store) => store, current), new Map());

  it("drops the least recently written store that is not current when a 13th is written", () => {
    const keys = Array.from({ length: 13 }, (_, n) => `p:c${n}`);
    const map = writeKeys(keys, "p:c12");
    expect([...map.keys()]).toEqual(keys.slice(1));
  });

  it("keeps 13 stores when the current one is the least recently written", () => {
    const keys = Array.from({ length: 14 }, (_, n) => `p:c${n}`);
    const map = writeKeys(keys, "p:c0");
    expect(map.size).toBe(13);
    expect([...map.keys()]).toEqual(["p:c0", ...keys.slice(2)]);
  });

  describe("never drops a store holding unsaved text", () => {
    const keys = (count: number) => Array.from({ length: count }, (_, n) => `p:c${n}`);
    /** The stores of `dirtyKeys` holding an unsaved text, the others a saved one. */
    const withTexts = (map: StoreMap, dirtyKeys: readonly string[]): StoreMap =>
      new Map([...map].map(([key, store]) => [key, { ...store, contents: new Map([["a.md", text(1, dirtyKeys.includes(key))]]) }]));

    // Each case writes one more store into a map that is full.
    it.each([
      ["the oldest is dirty: the next oldest clean one goes", 12, ["p:c0"], "p:c12", ["p:c0", ...keys(13).slice(2)]],
      ["the two oldest are dirty", 12, ["p:c0", "p:c1"], "p:c12", ["p:c0", "p:c1", ...keys(13).slice(3)]],
      ["a clean store between dirty ones goes", 12, ["p:c0", "p:c2"], "p:c12", ["p:c0", "p:c2", ...keys(13).slice(3)]],
      ["the current store is the oldest and the next is dirty: 13 stay", 13, ["p:c1"], "p:c0", ["p:c0", "p:c1", ...keys(14).slice(3)]],
      ["every older store is dirty: the map passes the limit", 12, keys(12), "p:c12", keys(13)],
    ])("%s", (_name, count, dirtyKeys, current, expected) => {
      const before = withTexts(writeKeys(keys(count), current), dirtyKeys);
      expect([...updateStoreMap(before, `p:c${count}`, "p", (store) => store, current).keys()]).toEqual(expected);
    });

    it("keeps 13 dirty stores and a 14th written, and drops one of them once its text is saved", () => {
      const stores = new Map(keys(13).map((key) => [key, createResourceStore("p")]));
      const write = (map: StoreMap) => [...updateStoreMap(map, "p:c13", "p", (store) => store, "p:c13").keys()];
      expect(write(withTexts(stores, keys(13)))).toEqual(keys(14));
      expect(write(withTexts(stores, keys(13).filter((key) => key !== "p:c5")))).toEqual(keys(14).filter((key) => key !== "p:c5"));
    });
  });

  it("moves a rewritten store to the end, while an in-place write keeps the order", () => {
    let map = writeKeys(["a:", "b:", "c:"], "c:");
    map = writeStoreInPlace(map, "a:", (store) => ({ ...store, editing: true }));
    expect([...map.keys()]).toEqual(["a:", "b:", "c:"]);
    expect(map.get("a:")!.editing).toBe(true);
    expect(writeStoreInPlace(map, "gone:", (store) => ({ ...store, editing: true }))).toBe(map);
    map = updateStoreMap(map, "a:", "p", (store) => store, "c:");
    expect([...map.keys()]).toEqual(["b:", "c:", "a:"]);
  });

  it.each([
    ["p:c1", "p", "p:c1"],
    [null, "p", "p:"],
    [null, null, null],
    ["", null, null],
  ])("the key of workspace %s and project %s is %s", (workspaceKey, projectId, key) => {
    expect(resourceStoreKey(workspaceKey, projectId)).toBe(key);
  });
});

describe("evictResourceTabs", () => {
  const webTabs = (count: number) => Array.from({ length: count }, (_, n) => webTab(n));

  it("evicts the oldest tab that is neither active nor dirty from a 33rd tab", () => {
    const tabs = [fileTab("a.md"), fileTab("b.md"), ...webTabs(31)];
    const store = storeOf({ tabs, activeId: "file:project:a.md", contents: new Map([["a.md", text(1)], ["b.md", text(1)]]) });
    const evicted = evictResourceTabs(store);
    expect(ids(evicted)).toEqual(ids(store).filter((id) => id !== "file:project:b.md"));
    expect([...evicted.contents.keys()]).toEqual(["a.md"]);
  });

  it("keeps 33 tabs when every older tab is protected", () => {
    const dirtyFiles = Array.from({ length: 32 }, (_, n) => fileTab(`d${n}.md`));
    const store = storeOf({
      tabs: [...dirtyFiles, webTab(0)],
      activeId: "web:0",
      contents: new Map(dirtyFiles.map((tab) => [tab.path, text(1, true)])),
    });
    expect(evictResourceTabs(store).tabs).toHaveLength(33);
    // One clean file among them is the one that goes.
    const oneClean = { ...store, contents: new Map([...store.contents, ["d5.md", text(1)]]) };
    expect(ids(evictResourceTabs(oneClean))).toEqual(ids(store).filter((id) => id !== "file:project:d5.md"));
  });

  it("keeps a text shared by two tabs of one path until the last of them goes", () => {
    const shared = [fileTab("s.md", "file:project:s.md"), fileTab("s.md", "file:local:s.md")];
    const store = storeOf({ tabs: [...shared, ...webTabs(31)], activeId: "web:30", contents: new Map([["s.md", text(4)]]) });
    const once = evictResourceTabs(store);
    expect(ids(once)).not.toContain("file:project:s.md");
    expect(once.contents.has("s.md")).toBe(true);
    const twice = evictResourceTabs({ ...once, tabs: [...once.tabs, webTab(99)] });
    expect(ids(twice)).not.toContain("file:local:s.md");
    expect(twice.contents.has("s.md")).toBe(false);
  });

  it("evicts the oldest clean tab when the texts pass 16 MiB, and nothing for one text of 8 million characters", () => {
    const big = storeOf({
      tabs: [fileTab("a.txt"), fileTab("b.txt"), fileTab("c.txt")],
      activeId: "file:project:c.txt",
      contents: new Map([["a.txt", text(5_000_000)], ["b.txt", text(5_000_000)], ["c.txt", text(500_000)]]),
    });
    const evicted = evictResourceTabs(big);
    expect(ids(evicted)).toEqual(["file:project:b.txt", "file:project:c.txt"]);
    expect([...evicted.contents.keys()]).toEqual(["b.txt", "c.txt"]);

    expect(8_000_000 * 2).toBeLessThan(maxCachedTextBytes);
    const single = storeOf({ tabs: [fileTab("a.txt"), fileTab("b.txt")], activeId: "file:project:b.txt", contents: new Map([["a.txt", text(8_000_000)]]) });
    expect(evictResourceTabs(single)).toBe(single);
  });

  it("drops the per-tab settings of removed tabs", () => {
    const tabs = webTabs(33);
    const store = storeOf({
      tabs,
      activeId: "web:32",
      webDrafts: new Map([["web:0", "a"], ["web:1", "b"], ["stray", "c"]]),
      webFrameKeys: new Map([["web:0", 2]]),
      webZooms: new Map([["web:0", 1.5], ["web:5", 1.2]]),
      imageFits: new Map([["web:0", false]]),
      imageZooms: new Map([["web:0", 2]]),
    });
    const evicted = evictResourceTabs(store);
    expect([...evicted.webDrafts.keys()]).toEqual(["web:1"]);
    expect(evicted.webFrameKeys.size).toBe(0);
    expect([...evicted.webZooms.keys()]).toEqual(["web:5"]);
    expect(evicted.imageFits.size + evicted.imageZooms.size).toBe(0);
  });
});

describe("closing a tab", () => {
  const three = (activeId: string) =>
    storeOf({
      tabs: [fileTab("a.md"), fileTab("b.md"), fileTab("c.md")],
      activeId,
      editing: true,
      contents: new Map([["a.md", text(1)], ["b.md", text(1)], ["c.md", text(1)]]),
      webZooms: new Map([["file:project:b.md", 1.5]]),
    });

  it.each([
    ["the middle active tab activates the third", "file:project:b.md", "file:project:b.md", "file:project:c.md", false],
    ["the last active tab activates the second", "file:project:c.md", "file:project:c.md", "file:project:b.md", false],
    ["an inactive tab leaves the active tab and editing", "file:project:a.md", "file:project:b.md", "file:project:b.md", true],
  ])("%s", (_, closing, active, nextActive, editing) => {
    const closed = closeTab(three(active), closing);
    expect(closed.activeId).toBe(nextActive);
    expect(closed.editing).toBe(editing);
    expect(ids(closed)).not.toContain(closing);
    expect(closed.contents.has(closing.slice("file:project:".length))).toBe(false);
    expect(closed.webZooms.has(closing)).toBe(false);
  });

  it("leaves no active tab after the only one, and keeps a text another tab of its path still shows", () => {
    const only = storeOf({ tabs: [fileTab("a.md")], activeId: "file:project:a.md", contents: new Map([["a.md", text(1)]]) });
    expect(closeTab(only, "file:project:a.md")).toMatchObject({ tabs: [], activeId: null });
    const shared = storeOf({ tabs: [fileTab("a.md"), fileTab("a.md", "file:local:a.md")], activeId: null, contents: only.contents });
    expect(closeTab(shared, "file:project:a.md").contents.has("a.md")).toBe(true);
  });

  it("asks before losing edits only for a dirty file tab", () => {
    const store = storeOf({ tabs: [fileTab("a.md"), fileTab("b.md"), webTab(1)], contents: new Map([["a.md", text(1, true)], ["b.md", text(1)]]) });
    expect([closingLosesEdits(store, "file:project:a.md"), closingLosesEdits(store, "file:project:b.md"), closingLosesEdits(store, "web:1")]).toEqual([true, false, false]);
  });
});
