import type { TranslationKey } from "../../../foundation/i18n/i18nContext";
import type { MessageParams } from "../../../foundation/i18n/interpolate";
import { translate } from "../../../foundation/i18n/translate";
import type { ProjectResource } from "../../../foundation/runtime";
import { createResourceStore, type ResourceStore, type ResourceTab, type ResourceText } from "../store/resourceStore";
import {
  contextMenuPosition,
  deletePrompt,
  fullResourcePath,
  isRefusedResourceName,
  offersImageRecognition,
  renamePrompt,
  unsavedTextsWithin,
  withDeletedResource,
  withRenamedResource,
} from "./fileOperations";

const t = (key: TranslationKey, params?: MessageParams) => translate("en-US", key, params);
const projectTab = (path: string, name = path.split("/").at(-1)!): ResourceTab => ({ id: `file:project:${path}`, kind: "file", path, name, source: "project" });
const text = (content: string, dirty = false): ResourceText => ({ content, revision: "r1", loading: false, error: null, dirty, encoding: "utf-8" });
const file = (path: string): ProjectResource => ({ kind: "file", path, name: path.split("/").at(-1)! });
const folder = (path: string): ProjectResource => ({ kind: "directory", path, name: path.split("/").at(-1)! });

/** docs/a.md (active, dirty), docs/page.html (zoomed), docs/sub/b.png (zoomed, not fitted), docs2/c.md, and a web tab. */
function workspace(): ResourceStore {
  return {
    ...createResourceStore("p1"),
    tree: [folder("docs"), folder("docs2")],
    treeLoaded: true,
    children: new Map([["docs", [file("docs/a.md")]]]),
    nextOffsets: new Map([["", null]]),
    expanded: new Set(["docs"]),
    tabs: [projectTab("docs/a.md"), projectTab("docs/page.html"), projectTab("docs/sub/b.png"), projectTab("docs2/c.md"), { id: "web:1", kind: "web", path: "", name: "Web", url: "" }],
    activeId: "file:project:docs/a.md",
    editing: true,
    contents: new Map([
      ["docs/a.md", text("typed", true)],
      ["docs/page.html", text("<p>")],
      ["docs2/c.md", text("c")],
    ]),
    webZooms: new Map([["file:project:docs/page.html", 1.3], ["web:1", 1.1]]),
    webFrameKeys: new Map([["file:project:docs/page.html", 2]]),
    imageFits: new Map([["file:project:docs/sub/b.png", false]]),
    imageZooms: new Map([["file:project:docs/sub/b.png", 2]]),
  };
}

describe("renaming in the store", () => {
  it("moves every tab, text and setting inside a renamed folder, leaves docs2 alone and resets the tree", () => {
    const renamed = withRenamedResource(workspace(), "docs", { path: "papers", name: "papers" });
    expect(renamed.tabs.map((tab) => [tab.id, tab.path, tab.name])).toEqual([
      ["file:project:papers/a.md", "papers/a.md", "a.md"],
      ["file:project:papers/page.html", "papers/page.html", "page.html"],
      ["file:project:papers/sub/b.png", "papers/sub/b.png", "b.png"],
      ["file:project:docs2/c.md", "docs2/c.md", "c.md"],
      ["web:1", "", "Web"],
    ]);
    expect(renamed.activeId).toBe("file:project:papers/a.md");
    expect(renamed.contents.get("papers/a.md")).toEqual(text("typed", true));
    expect([...renamed.contents.keys()]).toEqual(["papers/a.md", "papers/page.html", "docs2/c.md"]);
    expect([...renamed.webZooms]).toEqual([["file:project:papers/page.html", 1.3], ["web:1", 1.1]]);
    expect([...renamed.webFrameKeys]).toEqual([["file:project:papers/page.html", 2]]);
    expect([...renamed.imageFits]).toEqual([["file:project:papers/sub/b.png", false]]);
    expect([...renamed.imageZooms]).toEqual([["file:project:papers/sub/b.png", 2]]);
    expect(renamed).toMatchObject({ tree: [], treeLoaded: false, editing: true });
    expect(renamed.children.size + renamed.nextOffsets.size + renamed.expanded.size).toBe(0);
  });

  it("names the tab of a renamed file after its new name", () => {
    const renamed = withRenamedResource(workspace(), "docs/a.md", { path: "docs/b.md", name: "b.md" });
    expect(renamed.tabs[0]).toMatchObject({ id: "file:project:docs/b.md", path: "docs/b.md", name: "b.md" });
    expect(renamed.activeId).toBe("file:project:docs/b.md");
    expect(renamed.tabs[1]!.id).toBe("file:project:docs/page.html");
  });

  it("leaves local files and attachments where they are", () => {
    const store: ResourceStore = {
      ...createResourceStore("p1"),
      tabs: [
        { id: "file:local:docs/x.md", kind: "file", path: "docs/x.md", name: "x.md", source: "local" },
        { id: "attachment:a1", kind: "file", path: "docs", name: "docs", source: "attachment", previewUrl: "blob:a1" },
      ],
    };
    expect(withRenamedResource(store, "docs", { path: "papers", name: "papers" }).tabs).toEqual(store.tabs);
  });
});

describe("deleting in the store", () => {
  it("drops every tab inside a deleted folder with its text and settings, and shows the first remaining tab", () => {
    const deleted = withDeletedResource(workspace(), "docs");
    expect(deleted.tabs.map((tab) => tab.id)).toEqual(["file:project:docs2/c.md", "web:1"]);
    expect(deleted.activeId).toBe("file:project:docs2/c.md");
    expect(deleted.editing).toBe(false);
    expect([...deleted.contents.keys()]).toEqual(["docs2/c.md"]);
    expect([...deleted.webZooms.keys()]).toEqual(["web:1"]);
    expect(deleted.webFrameKeys.size + deleted.imageFits.size + deleted.imageZooms.size).toBe(0);
    expect(deleted.treeLoaded).toBe(false);
  });

  it("keeps the active tab and editing when the active tab survives, and leaves none when no tab does", () => {
    const kept = withDeletedResource({ ...workspace(), activeId: "file:project:docs2/c.md" }, "docs/page.html");
    expect(kept).toMatchObject({ activeId: "file:project:docs2/c.md", editing: true });
    expect(kept.tabs).toHaveLength(4);
    const only = { ...createResourceStore("p1"), tabs: [projectTab("a.md")], activeId: "file:project:a.md" };
    expect(withDeletedResource(only, "a.md")).toMatchObject({ tabs: [], activeId: null });
  });
});

describe("the context menu", () => {
  const view = { width: 1440, height: 900 };
  it.each([
    [{ x: 1435, y: 895 }, false, { left: 1250, top: 762 }],
    [{ x: 1435, y: 895 }, true, { left: 1250, top: 726 }],
    [{ x: 2, y: 3 }, false, { left: 8, top: 8 }],
    [{ x: 300, y: 200 }, true, { left: 300, top: 200 }],
  ])("a click at %o (recognition %s) places the menu at %o", (point, recognition, position) => {
    expect(contextMenuPosition(point, view, recognition)).toEqual(position);
  });

  it.each([
    [file("Photo.JPG"), true],
    [file("shots/shot.webp"), true],
    [file("a.jpeg"), true],
    [file("icon.svg"), false],
    [file("scan.gif"), false],
    [file("notes.png.md"), false],
    [folder("pics.png"), false],
  ])("offers recognition for %o: %s", (item, offered) => {
    expect(offersImageRecognition(item)).toBe(offered);
  });

  it.each([
    ["C:\\Work\\proj\\", "src/main.ts", "C:\\Work\\proj\\src\\main.ts"],
    ["/home/u/proj//", "src/main.ts", "/home/u/proj/src/main.ts"],
    ["/home/u/proj", "notes.md", "/home/u/proj/notes.md"],
  ])("copies %s + %s as %s", (canonical, path, full) => {
    expect(fullResourcePath(canonical, path)).toBe(full);
  });
});

describe("the name check", () => {
  it.each([
    ["a/b", true],
    ["a\\b", true],
    [".", true],
    ["..", true],
    ["  ..  ".trim(), true],
    ["v1..2.txt", false],
    [".env", false],
    ["notes.md", false],
  ])("refuses %j: %s", (name, refused) => {
    expect(isRefusedResourceName(name)).toBe(refused);
  });
});

describe("the questions before a delete or rename", () => {
  const storeOf = (projectId: string, entries: [string, ResourceText][]): ResourceStore => ({ ...createResourceStore(projectId), contents: new Map(entries) });
  /** The shown store p1:c1, another conversation's p1:c2 and another project's p2:c3. */
  const stores = new Map([
    [
      "p1:c1",
      storeOf("p1", [
        ["docs/sub/b.md", text("b", true)],
        ["docs/a.md", text("a", true)],
        ["docs/clean.md", text("c")],
        ["docs2/d.md", text("d", true)],
      ]),
    ],
    [
      "p1:c2",
      storeOf("p1", [
        ["docs/a.md", text("a2", true)],
        ["docs/e.md", text("e", true)],
        ["notes.md", text("n", true)],
        ["docs/clean.md", text("c")],
      ]),
    ],
    ["p2:c3", storeOf("p2", [["docs/f.md", text("f", true)]])],
  ]);
  const unsaved = (path: string) => unsavedTextsWithin(stores, "p1:c1", "p1", path);

  it("tells the project's unsaved texts inside the path apart: the shown store's, and other workspaces' once each", () => {
    expect(unsaved("docs")).toEqual({ here: ["docs/a.md", "docs/sub/b.md"], elsewhere: ["docs/a.md", "docs/e.md"] });
    expect(unsaved("notes.md")).toEqual({ here: [], elsewhere: ["notes.md"] });
    expect(unsaved("docs/clean.md")).toEqual({ here: [], elsewhere: [] });
    expect(unsavedTextsWithin(stores, "p9:c9", "p1", "docs2")).toEqual({ here: [], elsewhere: ["docs2/d.md"] });
  });

  const elsewhere = (files: string) => `Another conversation holds unsaved changes to ${files}. They stay in its tab, and saving them there offers to create the file again.`;
  it.each([
    ["docs", folder("docs"), `Delete folder "docs"? This cannot be undone.\n\nUnsaved changes to docs/a.md, docs/sub/b.md will be lost.\n\n${elsewhere("docs/a.md, docs/e.md")}`],
    ["notes.md", file("notes.md"), `Delete file "notes.md"? This cannot be undone.\n\n${elsewhere("notes.md")}`],
    ["docs2", folder("docs2"), 'Delete folder "docs2"? This cannot be undone.\n\nUnsaved changes to docs2/d.md will be lost.'],
    ["docs/clean.md", file("docs/clean.md"), 'Delete file "clean.md"? This cannot be undone.'],
  ])("asks before deleting %s, naming what is unsaved", (path, item, prompt) => {
    expect(deletePrompt(t, item, unsaved(path))).toBe(prompt);
  });

  it.each([
    ["docs", folder("docs"), `Rename folder "docs"?\n\n${elsewhere("docs/a.md, docs/e.md")}`],
    ["notes.md", file("notes.md"), `Rename file "notes.md"?\n\n${elsewhere("notes.md")}`],
    // The shown store's unsaved texts move with the rename: nothing to ask.
    ["docs2", folder("docs2"), null],
    ["docs/clean.md", file("docs/clean.md"), null],
  ])("asks before renaming %s only when another workspace's text would stay behind", (path, item, prompt) => {
    expect(renamePrompt(t, item, unsaved(path))).toBe(prompt);
  });

  it("reads in Chinese", () => {
    const zh = (key: TranslationKey, params?: MessageParams) => translate("zh-CN", key, params);
    expect(renamePrompt(zh, file("notes.md"), unsaved("notes.md"))).toBe(
      "重命名文件「notes.md」？\n\n另一个对话中有对 notes.md 未保存的更改。这些更改会留在该对话的标签页中，在那里保存时可以重新创建该文件。",
    );
  });
});
