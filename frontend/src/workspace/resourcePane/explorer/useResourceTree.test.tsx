import { act, render } from "@testing-library/react";
import { type Project, type ProjectResource, RuntimeClient } from "../../../foundation/runtime";
import type { ResourceStore, ResourceText } from "../store/resourceStore";
import { type ResourceStores, useResourceStores } from "../useResourceStores";
import { type ResourceTreeOperations, useResourceTree } from "./useResourceTree";

const project: Project = { id: "p1", canonical_path: "/home/u/Atlas", display_name: "Atlas", trust_state: "trusted", archived: false, removed: false };
const file = (path: string): ProjectResource => ({ kind: "file", path, name: path.split("/").at(-1)! });
const folder = (path: string): ProjectResource => ({ kind: "directory", path, name: path });
const text = (content: string, dirty = false): ResourceText => ({ content, revision: "r1", loading: false, error: null, dirty, encoding: "utf-8" });

interface HarnessProps {
  workspaceKey: string;
  open: boolean;
  revision: number;
  onNotice?(message: string): void;
}

let panes: ResourceStores;
let tree: ResourceTreeOperations;
function Harness({ workspaceKey, open, revision, onNotice = () => undefined }: HarnessProps) {
  panes = useResourceStores(project, workspaceKey);
  tree = useResourceTree({ ...panes, project, open, workspaceRevision: revision, onNotice });
  return null;
}

const flush = () => act(async () => {});
const storeOf = (key: string) => panes.stores.get(key)!;
let treeCalls: string[];
let listing: ProjectResource[];

beforeEach(() => {
  vi.useFakeTimers();
  treeCalls = [];
  listing = [folder("docs"), file("notes.md")];
  vi.spyOn(RuntimeClient, "tree").mockImplementation(async (projectId, path = "", offset = 0) => {
    treeCalls.push(`${projectId}:${path}@${offset}`);
    return path === "" ? { items: listing, next_offset: null } : { items: [file(`${path}/a.md`)], next_offset: null };
  });
  vi.spyOn(RuntimeClient, "resourceContent").mockImplementation(async (_projectId, path) => ({ content: `new ${path}`, revision: "r2" }));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** The store of `key` as the pane left it after its root load, with `docs` open and one clean and one dirty text. */
async function shownWorkspace(key = "p1:c1") {
  const view = render(<Harness workspaceKey={key} open revision={0} />);
  await flush();
  act(() =>
    panes.updateStore(key, "p1", (store: ResourceStore) => ({
      ...store,
      expanded: new Set(["docs"]),
      children: new Map([["docs", []]]),
      tabs: [
        { id: "file:project:notes.md", kind: "file", path: "notes.md", name: "notes.md" },
        { id: "file:project:draft.md", kind: "file", path: "draft.md", name: "draft.md" },
      ],
      contents: new Map([["notes.md", text("old")], ["draft.md", text("typed", true)]]),
    })),
  );
  treeCalls = [];
  return view;
}

describe("the explorer's reaction to workspace changes", () => {
  it("loads the shown store's root once, collapsed", async () => {
    await shownWorkspace();
    expect(storeOf("p1:c1")).toMatchObject({ treeLoaded: true, tree: listing });
    expect(vi.mocked(RuntimeClient.tree)).toHaveBeenCalledTimes(1);
  });

  it("refreshes once, 300 ms after the second of two changes 200 ms apart, with the open folders and clean texts", async () => {
    const view = await shownWorkspace();
    view.rerender(<Harness workspaceKey="p1:c1" open revision={1} />);
    await act(async () => vi.advanceTimersByTime(200));
    view.rerender(<Harness workspaceKey="p1:c1" open revision={2} />);
    await act(async () => vi.advanceTimersByTime(299));
    expect(treeCalls).toEqual([]);
    listing = [folder("docs"), file("new.md"), file("notes.md")];
    await act(async () => vi.advanceTimersByTime(1));
    await flush();
    expect(treeCalls).toEqual(["p1:@0", "p1:docs@0"]);
    const store = storeOf("p1:c1");
    expect(store.tree.map((entry) => entry.name)).toEqual(["docs", "new.md", "notes.md"]);
    expect([...store.expanded]).toEqual(["docs"]);
    expect(store.children.get("docs")).toEqual([file("docs/a.md")]);
    expect(store.contents.get("notes.md")).toMatchObject({ content: "new notes.md", revision: "r2", dirty: false });
    expect(store.contents.get("draft.md")).toEqual(text("typed", true));
    expect(vi.mocked(RuntimeClient.resourceContent).mock.calls).toEqual([["p1", "notes.md"]]);
  });

  it("refreshes the store of the change when the workspace switches within the wait, and marks the others stale", async () => {
    const view = await shownWorkspace("p1:c1");
    view.rerender(<Harness workspaceKey="p1:c2" open revision={0} />);
    await flush();
    expect(storeOf("p1:c2").treeLoaded).toBe(true);
    view.rerender(<Harness workspaceKey="p1:c1" open revision={0} />);
    await flush();
    treeCalls = [];
    view.rerender(<Harness workspaceKey="p1:c1" open revision={1} />);
    view.rerender(<Harness workspaceKey="p1:c2" open revision={1} />);
    listing = [file("only.md")];
    await act(async () => vi.advanceTimersByTime(300));
    await flush();
    // The refreshed store is the one of the change; the shown one, marked stale by it, reads its root again.
    expect(treeCalls).toEqual(["p1:@0", "p1:docs@0", "p1:@0"]);
    expect(storeOf("p1:c1").tree).toEqual([file("only.md")]);
    expect([...storeOf("p1:c1").expanded]).toEqual(["docs"]);
    expect(storeOf("p1:c2")).toMatchObject({ treeLoaded: true, tree: [file("only.md")] });
  });

  it("sends nothing for a change while the pane is closed; reopened, the root comes back collapsed and clean texts are read again", async () => {
    const view = await shownWorkspace();
    view.rerender(<Harness workspaceKey="p1:c1" open={false} revision={0} />);
    view.rerender(<Harness workspaceKey="p1:c1" open={false} revision={1} />);
    await act(async () => vi.advanceTimersByTime(1000));
    expect(treeCalls).toEqual([]);
    expect(RuntimeClient.resourceContent).not.toHaveBeenCalled();
    expect(storeOf("p1:c1")).toMatchObject({ treeLoaded: false, textsStale: true });

    view.rerender(<Harness workspaceKey="p1:c1" open revision={1} />);
    await flush();
    expect(treeCalls).toEqual(["p1:@0"]);
    const store = storeOf("p1:c1");
    expect(store).toMatchObject({ treeLoaded: true, textsStale: false });
    expect(store.expanded.size).toBe(0);
    expect(store.contents.get("notes.md")!.content).toBe("new notes.md");
    expect(store.contents.get("draft.md")!.content).toBe("typed");
  });

  it("leaves everything as it was when a refresh fails", async () => {
    const view = await shownWorkspace();
    const before = storeOf("p1:c1");
    vi.mocked(RuntimeClient.tree).mockImplementation(async (_projectId, path = "") => {
      if (path === "docs") throw new Error("gone");
      return { items: [], next_offset: null };
    });
    view.rerender(<Harness workspaceKey="p1:c1" open revision={1} />);
    await act(async () => vi.advanceTimersByTime(300));
    await flush();
    expect(storeOf("p1:c1")).toBe(before);
    expect(RuntimeClient.resourceContent).not.toHaveBeenCalled();
  });

  it("reports a failed root load and tries again only when the pane opens again", async () => {
    vi.mocked(RuntimeClient.tree).mockRejectedValue(new Error("Failed to fetch"));
    const onNotice = vi.fn();
    const view = render(<Harness workspaceKey="p1:c1" open revision={0} onNotice={onNotice} />);
    await flush();
    view.rerender(<Harness workspaceKey="p1:c1" open revision={0} onNotice={onNotice} />);
    await flush();
    expect(onNotice.mock.calls).toEqual([["Failed to fetch"]]);
    view.rerender(<Harness workspaceKey="p1:c1" open={false} revision={0} onNotice={onNotice} />);
    view.rerender(<Harness workspaceKey="p1:c1" open revision={0} onNotice={onNotice} />);
    await flush();
    expect(RuntimeClient.tree).toHaveBeenCalledTimes(2);
  });
});

describe("the refresh button", () => {
  it("reads the shown store again as a change of the workspace does: open folders kept, clean texts new, edits kept", async () => {
    await shownWorkspace();
    listing = [folder("docs"), file("new.md"), file("notes.md")];
    act(() => tree.refresh());
    await flush();
    expect(treeCalls).toEqual(["p1:@0", "p1:docs@0"]);
    const store = storeOf("p1:c1");
    expect(store.tree.map((entry) => entry.name)).toEqual(["docs", "new.md", "notes.md"]);
    expect([...store.expanded]).toEqual(["docs"]);
    expect(store.contents.get("notes.md")).toMatchObject({ content: "new notes.md", revision: "r2", dirty: false });
    expect(store.contents.get("draft.md")).toEqual(text("typed", true));
    expect(vi.mocked(RuntimeClient.resourceContent).mock.calls).toEqual([["p1", "notes.md"]]);
  });

  it("reads the root alone, collapsed, when an open folder is gone, and still the clean texts", async () => {
    await shownWorkspace();
    vi.mocked(RuntimeClient.tree).mockImplementation(async (_projectId, path = "") => {
      treeCalls.push(path);
      if (path === "docs") throw new Error("docs does not exist");
      return { items: [file("notes.md")], next_offset: null };
    });
    act(() => tree.refresh());
    await flush();
    await flush();
    expect(treeCalls).toEqual(["", "docs", ""]);
    const store = storeOf("p1:c1");
    expect(store).toMatchObject({ treeLoaded: true, tree: [file("notes.md")] });
    expect(store.expanded.size).toBe(0);
    expect(store.contents.get("notes.md")!.content).toBe("new notes.md");
  });

  it("tells why when the root cannot be read", async () => {
    const onNotice = vi.fn();
    render(<Harness workspaceKey="p1:c1" open revision={0} onNotice={onNotice} />);
    await flush();
    vi.mocked(RuntimeClient.tree).mockRejectedValue(new Error("Failed to fetch"));
    act(() => tree.refresh());
    await flush();
    await flush();
    expect(onNotice.mock.calls).toEqual([["Failed to fetch"]]);
  });
});
