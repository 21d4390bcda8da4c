import { ApiError, type Project, type ProjectResource, RuntimeClient } from "../../../foundation/runtime";
import type { PaneWriter } from "../paneWriter";
import { createResourceStore, type ResourceStore } from "../store/resourceStore";
import { openPathReference } from "./openPathReference";

const project: Project = { id: "p1", canonical_path: "/home/u/Atlas", display_name: "Atlas", trust_state: "trusted", archived: false, removed: false };

/** A writer over one store, recording notices and the runtime calls made. */
function harness(files: Record<string, ProjectResource>, localFiles: Record<string, ProjectResource> = {}) {
  let store: ResourceStore = createResourceStore("p1");
  const notices: string[] = [];
  const calls: string[] = [];
  const writer: PaneWriter = {
    project,
    storeKey: "p1:c1",
    updateStore: (_key, _projectId, change) => {
      store = change(store);
    },
    onNotice: (message) => notices.push(message),
    t: (key, params) => `${key} ${JSON.stringify(params ?? {})}`,
  };
  const missing = (path: string) => Promise.reject(new ApiError(`${path} does not exist`, null, 404));
  vi.spyOn(RuntimeClient, "resourceMetadata").mockImplementation((_id, path) => (files[path] ? Promise.resolve(files[path]) : missing(path)));
  vi.spyOn(RuntimeClient, "localPreviewMetadata").mockImplementation((path) => (localFiles[path] ? Promise.resolve(localFiles[path]) : missing(path)));
  for (const name of ["openProjectDirectory", "openResourceExternally", "revealResource", "openLocalPathExternally"] as const) {
    vi.spyOn(RuntimeClient, name).mockImplementation((...args: unknown[]) => {
      calls.push(`${name} ${args.join(" ")}`);
      return Promise.resolve(null);
    });
  }
  return { writer, notices, calls, store: () => store };
}

const file = (path: string): ProjectResource => ({ kind: "file", name: path.split("/").at(-1)!, path });
const folder = (path: string): ProjectResource => ({ kind: "directory", name: path.split("/").at(-1)!, path });

afterEach(() => vi.restoreAllMocks());

describe("opening a path reference", () => {
  it("opens a project file as a tab with the explorer hidden, reusing the tab the second time", async () => {
    const page = harness({ "docs/guide.md": file("docs/guide.md") });
    await openPathReference(page.writer, "docs/guide.md");
    await openPathReference(page.writer, "/home/u/Atlas/docs/guide.md");
    expect(page.store().tabs).toEqual([{ id: "file:project:docs/guide.md", kind: "file", path: "docs/guide.md", name: "guide.md", source: "project" }]);
    expect(page.store()).toMatchObject({ activeId: "file:project:docs/guide.md", explorerVisible: false, editing: false });
    expect(page.notices).toEqual([]);
  });

  it.each([
    ["an absolute path outside the project as a local tab", "/tmp/notes.txt", { id: "file:local:/tmp/notes.txt", source: "local" }],
    ["a script of a text kind as a tab", "scripts/run.sh", { id: "file:project:scripts/run.sh", source: "project" }],
  ])("opens %s", async (_, path, tab) => {
    const page = harness({ "scripts/run.sh": file("scripts/run.sh") }, { "/tmp/notes.txt": file("/tmp/notes.txt") });
    await openPathReference(page.writer, path);
    expect(page.store().tabs).toEqual([expect.objectContaining(tab)]);
  });

  it.each([
    ["a document for the system", "report.docx", ["openResourceExternally p1 report.docx"], []],
    ["a program to the file manager", "tools/setup.exe", ["revealResource p1 tools/setup.exe"], ['preview.revealedProgram {"name":"setup.exe"}']],
    ["a local program's folder", "/opt/x/install.sh.run", ["openLocalPathExternally /opt/x"], ['preview.revealedProgram {"name":"install.sh.run"}']],
    ["the project root", "/home/u/ATLAS/", ["openProjectDirectory p1"], []],
    ["a project folder", "docs", ["openResourceExternally p1 docs"], []],
    ["a project folder that is the root", "here", ["openProjectDirectory p1"], []],
    ["a local folder", "/srv/data", ["openLocalPathExternally /srv/data"], []],
  ])("sends %s and makes no tab", async (_, path, calls, notices) => {
    const page = harness(
      { "report.docx": file("report.docx"), "tools/setup.exe": file("tools/setup.exe"), docs: folder("docs"), here: folder(".") },
      { "/opt/x/install.sh.run": file("/opt/x/install.sh.run"), "/srv/data": folder("/srv/data") },
    );
    await openPathReference(page.writer, path);
    expect(page.calls).toEqual(calls);
    expect(page.notices).toEqual(notices);
    expect(page.store().tabs).toEqual([]);
  });

  it("reports the last candidate's failure", async () => {
    const page = harness({});
    await openPathReference(page.writer, "docs/missing.md");
    expect(page.notices).toEqual(["/home/u/Atlas/docs/missing.md does not exist"]);
    expect(RuntimeClient.resourceMetadata).toHaveBeenCalledTimes(2);
  });

  it("reveals a file the runtime refuses to open because it could run", async () => {
    const page = harness({ "tools/build": file("tools/build") });
    vi.mocked(RuntimeClient.openResourceExternally).mockRejectedValueOnce(new ApiError("build can run as a program or script, so it is not opened", "program_file", 403));
    await openPathReference(page.writer, "tools/build");
    expect(page.calls).toEqual(["revealResource p1 tools/build"]);
    expect(page.notices).toEqual(['preview.revealedProgram {"name":"build"}']);
  });

  it("reports a failed open with its message", async () => {
    const page = harness({ "report.docx": file("report.docx") });
    vi.mocked(RuntimeClient.openResourceExternally).mockRejectedValueOnce(new ApiError("No application", null, 500));
    await openPathReference(page.writer, "report.docx");
    expect(page.notices).toEqual(["No application"]);
  });
});
