import { createResourceStore, type ResourceTab } from "./store/resourceStore";
import { hasNativePreview, livePreviewKeys, maxLivePreviews, withShown } from "./livePreviews";

const web = (id: string): ResourceTab => ({ id, kind: "web", path: "", name: id, url: "" });

describe("live previews", () => {
  it("keeps the shown tab and the most recently shown others, at most 8", () => {
    const tabs = Array.from({ length: 12 }, (_, n) => web(`web:${n}`));
    const stores = new Map([["a:", { ...createResourceStore("a"), tabs: tabs.slice(0, 6) }], ["b:", { ...createResourceStore("b"), tabs: tabs.slice(6) }]]);
    const shownOrder = tabs.map((tab, n) => (n < 6 ? `a::${tab.id}` : `b::${tab.id}`)).reverse();
    const live = livePreviewKeys(stores, "a::web:0", [...shownOrder, "gone::web:x"]);
    expect(live.size).toBe(maxLivePreviews);
    expect(live.has("a::web:0")).toBe(true);
    expect([...live]).toEqual(["a::web:0", ...shownOrder.slice(0, 7)]);
  });

  it("forgets keys that no longer exist when a tab is shown", () => {
    expect(withShown(["a", "b", "c"], "c", (key) => key !== "b")).toEqual(["c", "a"]);
  });

  it.each([
    [web("web:1"), true],
    [{ id: "f", kind: "file", path: "site/index.html", name: "index.html" } as ResourceTab, true],
    [{ id: "f", kind: "file", path: "a.md", name: "a.md" } as ResourceTab, false],
    [{ id: "f", kind: "file", path: "page.html", name: "page.html", source: "attachment" } as ResourceTab, false],
  ])("%j has a native preview: %s", (tab, has) => {
    expect(hasNativePreview(tab)).toBe(has);
  });
});
