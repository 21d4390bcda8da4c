import { createResourceStore } from "../store/resourceStore";
import { createOpenRequestDedupe } from "./openRequestDedupe";
import { canResetZoom, canZoomIn, canZoomOut, zoomedIn, zoomedOut } from "./pageZoom";
import { normalizeWebUrl, webAddressDraft, webTabHost } from "./webAddress";
import { addressBarText, webTabAddress, withNewWebTab, withSubmittedAddress, withWebNavigation, withWebTitle } from "./webTabChanges";

describe("web addresses", () => {
  it.each([
    ["example.com", null, "example.com", null],
    [" https://EXAMPLE.com ", "https://example.com/", "https://example.com", "example.com"],
    ["https://example.com:8443/a?b#c", "https://example.com:8443/a?b#c", "https://example.com:8443/a?b#c", "example.com"],
    ["http://127.0.0.1:9000", "http://127.0.0.1:9000/", "http://127.0.0.1:9000", "127.0.0.1"],
    ["mailto:a@b.c", null, "mailto:a@b.c", null],
    ["javascript:alert(1)", null, "javascript:alert(1)", null],
    ["", null, "", null],
  ])("%j normalises to %j, drafts %j, names the tab %j", (text, normalized, draft, host) => {
    expect(normalizeWebUrl(text)).toBe(normalized);
    expect(webAddressDraft(text)).toBe(draft);
    expect(normalized === null ? null : webTabHost(normalized)).toBe(host);
  });

  it.each([
    ["ftp://files.example/readme.txt", true, "ftp://files.example/readme.txt"],
    ["  ", true, ""],
    ["example.com", false, null],
    ["https://a.test", false, "https://a.test/"],
  ])("opens %j (forced %s) at %j", (text, forced, address) => {
    expect(webTabAddress(text, forced)).toBe(address);
  });
});

describe("page zoom", () => {
  it("steps from 1 to 2 in tenths without residue, and back to 0.5", () => {
    const up = [1];
    while (canZoomIn(up.at(-1)!)) up.push(zoomedIn(up.at(-1)!));
    expect(up).toEqual([1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2]);
    const down = [1];
    while (canZoomOut(down.at(-1)!)) down.push(zoomedOut(down.at(-1)!));
    expect(down).toEqual([1, 0.9, 0.8, 0.7, 0.6, 0.5]);
    expect(zoomedIn(2)).toBe(2);
    expect([0.5, 0.99, 1, 1.01, 2].map(canResetZoom)).toEqual([true, true, false, true, true]);
  });
});

describe("web tab changes", () => {
  const opened = withNewWebTab(createResourceStore("p"), "web:1", "https://example.org/", "Web");

  it("opens a tab named after its host, with the draft of its address, active and with the explorer hidden", () => {
    expect(opened.tabs).toEqual([{ id: "web:1", kind: "web", path: "", name: "example.org", url: "https://example.org/" }]);
    expect(opened).toMatchObject({ activeId: "web:1", webExplorerVisible: false, editing: false });
    expect(addressBarText(opened, "web:1")).toBe("https://example.org");
    expect(withNewWebTab(createResourceStore("p"), "web:2", "", "Web").tabs[0]).toMatchObject({ name: "Web", url: "" });
  });

  it("follows the page's navigation and title, and ignores other tabs and non-web addresses", () => {
    const navigated = withWebNavigation(opened, "web:1", "https://example.org/docs", "Web");
    expect(navigated.tabs[0]).toMatchObject({ url: "https://example.org/docs", name: "example.org" });
    expect(addressBarText(navigated, "web:1")).toBe("https://example.org/docs");
    expect(withWebNavigation(navigated, "web:1", "https://example.org/docs", "Web")).toBe(navigated);
    expect(withWebNavigation(opened, "web:1", "about:blank", "Web")).toBe(opened);
    expect(withWebNavigation(opened, "web:gone", "https://a.test/", "Web")).toBe(opened);
    expect(withWebTitle(opened, "web:1", "  Docs  ").tabs[0]!.name).toBe("Docs");
    expect(withWebTitle(opened, "web:1", "   ")).toBe(opened);
  });

  it("submits only a complete address", () => {
    const typed = { ...opened, webDrafts: new Map([["web:1", "https://EXAMPLE.net"]]) };
    const submitted = withSubmittedAddress(typed, "web:1", "Web")!;
    expect(submitted.tabs[0]).toMatchObject({ url: "https://example.net/", name: "example.net" });
    expect(addressBarText(submitted, "web:1")).toBe("https://example.net");
    expect(withSubmittedAddress({ ...opened, webDrafts: new Map([["web:1", "example.com"]]) }, "web:1", "Web")).toBeNull();
  });
});

describe("open request dedupe", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("accepts one request per preview and address within 300 ms of the accepted one", () => {
    const dedupe = createOpenRequestDedupe();
    expect(dedupe.accept("a", "https://x.test/")).toBe(true);
    vi.advanceTimersByTime(299);
    expect(dedupe.accept("a", "https://x.test/")).toBe(false);
    expect(dedupe.accept("b", "https://x.test/")).toBe(true);
    vi.advanceTimersByTime(1);
    expect(dedupe.accept("a", "https://x.test/")).toBe(true);
    expect(dedupe.accept("a", "https://y.test/")).toBe(true);
  });

  it("decides by its own clock alone, however much time passes outside it", () => {
    let now = 1_000;
    const dedupe = createOpenRequestDedupe(() => now);
    expect(dedupe.accept("a", "https://x.test/")).toBe(true);
    vi.advanceTimersByTime(5_000);
    now += 299;
    expect(dedupe.accept("a", "https://x.test/")).toBe(false);
    now += 1;
    expect(dedupe.accept("a", "https://x.test/")).toBe(true);
  });
});
