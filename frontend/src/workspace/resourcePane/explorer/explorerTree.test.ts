import type { ProjectResource } from "../../../foundation/runtime";
import { createResourceStore, type ResourceStore, type ResourceTab, type ResourceText } from "../store/resourceStore";
import { cleanTextPaths, clampExplorerWidth, visibleTreeRows, withMorePage, withRefreshedText, withRefreshedTree, withStaleMarks } from "./explorerTree";

const file = (path: string): ProjectResource => ({ kind: "file", path, name: path.split("/").at(-1)! });
const folder = (path: string): ProjectResource => ({ kind: "directory", path, name: path.split("/").at(-1)! });
const text = (content: string, dirty = false): ResourceText => ({ content, revision: "r1", loading: false, error: null, dirty, encoding: "utf-8" });
const store = (fields: Partial<ResourceStore>): ResourceStore => ({ ...createResourceStore("p1"), ...fields });

const describeRows = (target: ResourceStore) =>
  visibleTreeRows(target).map((row) => (row.kind === "more" ? `${"  ".repeat(row.depth)}[more ${row.folder || "/"}]` : `${"  ".repeat(row.depth)}${row.entry.name}`));

describe("explorer width", () => {
  it.each([
    [100, 600, 190],
    [400.4, 600, 400],
    [500, 600, 400],
    [300, 0, 190],
    [250.5, 1200, 251],
    [220, 200, 190],
  ])("%d requested in a %d px body gives %d", (requested, body, width) => {
    expect(clampExplorerWidth(requested, body)).toBe(width);
  });
});

describe("the visible rows", () => {
  const tree = store({
    tree: [folder("docs"), folder(".git"), file(".env"), file("notes.md")],
    children: new Map([
      ["docs", [file("docs/a.md"), folder("docs/sub"), file("docs/.hidden")]],
      ["docs/sub", [file("docs/sub/b.md")]],
      [".git", [file(".git/HEAD")]],
    ]),
    nextOffsets: new Map([["", 200], ["docs", null], ["docs/sub", 200]]),
    expanded: new Set(["docs", "docs/sub", ".git"]),
  });

  it("walk depth first through open folders, each level's load-more button after its entries", () => {
    expect(describeRows(tree)).toEqual(["docs", "  a.md", "  sub", "    b.md", "    [more docs/sub]", "notes.md", "[more /]"]);
  });

  it("show dot-files on request, and a collapsed folder keeps its listing out of sight", () => {
    const shown = { ...tree, showHiddenFiles: true, expanded: new Set(["docs", ".git"]) };
    expect(describeRows(shown)).toEqual(["docs", "  a.md", "  sub", "  .hidden", ".git", "  HEAD", ".env", "notes.md", "[more /]"]);
  });

  it("keep the load-more button of a level whose entries are all hidden", () => {
    const dots = store({ tree: Array.from({ length: 3 }, (_, n) => file(`.f${n}`)), nextOffsets: new Map([["", 200]]) });
    expect(describeRows(dots)).toEqual(["[more /]"]);
  });

  it("mark the selected and expanded state of folders", () => {
    const rows = visibleTreeRows(tree);
    expect(rows[0]).toMatchObject({ kind: "entry", expanded: true, depth: 0 });
    expect(rows[5]).toMatchObject({ kind: "entry", expanded: false, entry: file("notes.md") });
  });
});

describe("paging and refreshing", () => {
  it("appends a further page only while the level still waits for that offset", () => {
    const listed = store({ tree: [file("a")], nextOffsets: new Map([["", 1]]), children: new Map([["d", [file("d/x")]]]) });
    const more = withMorePage(listed, "", 1, { items: [file("b")], next_offset: 2 });
    expect(more.tree.map((entry) => entry.path)).toEqual(["a", "b"]);
    expect(more.nextOffsets.get("")).toBe(2);
    expect(withMorePage(more, "", 1, { items: [file("b")], next_offset: 2 })).toBe(more);
    const folderMore = withMorePage({ ...listed, nextOffsets: new Map([["d", 1]]) }, "d", 1, { items: [file("d/y")] });
    expect(folderMore.children.get("d")!.map((entry) => entry.path)).toEqual(["d/x", "d/y"]);
    expect(folderMore.nextOffsets.get("d")).toBeNull();
  });

  it("keeps only the first pages a refresh read, and the open folders", () => {
    const listed = store({
      tree: [folder("a"), folder("b"), file("c")],
      children: new Map([["a", [file("a/1"), file("a/2")]], ["b", [file("b/1")]]]),
      nextOffsets: new Map([["", null], ["a", null], ["b", null]]),
      expanded: new Set(["a"]),
      textsStale: true,
    });
    const refreshed = withRefreshedTree(listed, { items: [folder("a"), file("new.md")], next_offset: 200 }, [["a", { items: [file("a/1")] }]]);
    expect(refreshed.tree.map((entry) => entry.path)).toEqual(["a", "new.md"]);
    expect([...refreshed.children.keys()]).toEqual(["a"]);
    expect([...refreshed.nextOffsets]).toEqual([["", 200], ["a", null]]);
    expect([...refreshed.expanded]).toEqual(["a"]);
    expect(refreshed).toMatchObject({ treeLoaded: true, textsStale: false });
  });

  it("marks a loaded tree stale and records stale texts, and leaves a store with nothing to mark as it is", () => {
    const loaded = store({ tree: [folder("a")], treeLoaded: true, children: new Map([["a", []]]), nextOffsets: new Map([["", null]]), expanded: new Set(["a"]) });
    const marked = withStaleMarks(loaded);
    expect(marked).toMatchObject({ treeLoaded: false, textsStale: false, tree: [folder("a")] });
    expect([...marked.expanded]).toEqual(["a"]);
    expect(marked.children.size + marked.nextOffsets.size).toBe(0);
    expect(withStaleMarks(marked)).toBe(marked);
    const withTexts = store({ contents: new Map([["a.md", text("a")]]) });
    expect(withStaleMarks(withTexts).textsStale).toBe(true);
    expect(withStaleMarks(withStaleMarks(withTexts))).toEqual(withStaleMarks(withTexts));
  });

  it("re-reads only clean texts of project files that the pane shows as text", () => {
    const tab = (path: string, fields: Partial<ResourceTab> = {}): ResourceTab => ({ id: `file:project:${path}`, kind: "file", path, name: path, ...fields });
    const tabs = [
      tab("clean.md"),
      tab("clean.md", { id: "file:project:again" }),
      tab("page.html", { source: "project" }),
      tab("dirty.md"),
      tab("photo.png"),
      tab("unloaded.txt"),
      tab("/abs/local.md", { id: "file:local:/abs/local.md", source: "local" }),
      tab("shot.md", { id: "attachment:1", source: "attachment", previewUrl: "blob:1" }),
    ];
    const contents = new Map([
      ["clean.md", text("a")],
      ["page.html", text("<p>")],
      ["dirty.md", text("typed", true)],
      ["photo.png", text("")],
      ["/abs/local.md", text("l")],
      ["shot.md", text("s")],
    ]);
    expect(cleanTextPaths(store({ tabs, contents }))).toEqual(["clean.md", "page.html"]);
  });

  it("takes a re-read text only while it is still there, clean and different", () => {
    const target = store({ contents: new Map([["a.md", { ...text("old"), encoding: "gbk" }], ["b.md", text("typed", true)]]) });
    const answer = { content: "new", revision: "r2" };
    expect(withRefreshedText(target, "a.md", answer).contents.get("a.md")).toEqual({ content: "new", revision: "r2", loading: false, error: null, dirty: false, encoding: "utf-8" });
    expect(withRefreshedText(target, "a.md", { ...answer, encoding: "gbk" }).contents.get("a.md")!.encoding).toBe("gbk");
    expect(withRefreshedText(target, "b.md", answer)).toBe(target);
    expect(withRefreshedText(target, "gone.md", answer)).toBe(target);
    expect(withRefreshedText(target, "a.md", { content: "old", revision: "r2" })).toBe(target);
  });
});
