import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ProjectListProps } from "../workspace/projectTree/ProjectList";
import type { WorkbenchProps } from "../workspace/workbench/Workbench";
import type { ImBinding, Project, ProjectListState } from "../foundation/runtime";
import { conversation, detail, project } from "../foundation/workspace/testing/workspaceFixtures";
import type { WorkspaceDispatch } from "../foundation/workspace/workspaceAction";
import { WorkspaceShell } from "./WorkspaceShell";
import { deferred } from "../foundation/testing/deferred";

/** What the shell handed to its views at their last render, and the store's dispatch. */
const seen = vi.hoisted(() => ({
  tree: null as ProjectListProps | null,
  workbench: null as WorkbenchProps | null,
  dispatch: null as WorkspaceDispatch | null,
}));

vi.mock("../workspace/projectTree/ProjectList", async (importOriginal) =>
  (await import("../foundation/testing/recordingProps")).recordingProps(importOriginal, "ProjectList", (props: ProjectListProps) => {
    seen.tree = props;
  }),
);
vi.mock("../workspace/workbench/Workbench", async (importOriginal) =>
  (await import("../foundation/testing/recordingProps")).recordingProps(importOriginal, "Workbench", (props: WorkbenchProps) => {
    seen.workbench = props;
  }),
);
vi.mock("../foundation/workspace/useWorkspaceStore", async (importOriginal) => {
  const original = await importOriginal<typeof import("../foundation/workspace/useWorkspaceStore")>();
  return {
    useWorkspaceStore: () => {
      const store = original.useWorkspaceStore();
      seen.dispatch = store.dispatch;
      return store;
    },
  };
});

const client = await vi.hoisted(async () => (await import("./testing/shellRuntime")).shellClientStub());
vi.mock("../foundation/runtime", async (importOriginal) => (await import("./testing/shellRuntime")).runtimeModuleWith(importOriginal, client));

const atlas = project("atlas", { display_name: "Atlas" });
const borealis = project("borealis", { display_name: "Borealis" });
let activeProjects: Project[];

beforeEach(() => {
  activeProjects = [atlas, borealis];
  client.projects.mockImplementation(async (filter: ProjectListState) => (filter === "active" ? activeProjects : []));
  client.profiles.mockResolvedValue([]);
  client.conversations.mockResolvedValue([]);
});
afterEach(() => {
  Object.assign(seen, { tree: null, workbench: null, dispatch: null });
  vi.clearAllMocks();
  localStorage.clear();
});

async function renderShell() {
  const view = render(<WorkspaceShell />);
  await waitFor(() => expect(seen.tree?.project?.id).toBe("atlas"));
  return view;
}

const dialogNamed = (heading: string) => screen.queryByRole("alertdialog", { name: heading });
const occluded = () => document.querySelector(".preview-rail")?.getAttribute("data-occluded") === "true";

describe("the project confirmations", () => {
  it.each([
    ["archive", "onArchiveProject", "archiveProject", "Archive project?", "Archive"],
    ["remove", "onRemoveProject", "removeProject", "Remove project from list?", "Remove"],
    ["delete data", "onDeleteProject", "deleteProject", "Delete project data?", "Delete data"],
  ] as const)(
    "%s: a confirmation that finishes after Escape closed it leaves another project's dialog open",
    async (_title, request, operation, heading, confirm) => {
      const user = userEvent.setup({ delay: null });
      await renderShell();
      const first = deferred<void>();
      client[operation].mockReturnValueOnce(first.promise);

      act(() => void seen.tree![request](atlas));
      await user.click(screen.getByRole("button", { name: confirm }));
      expect(client[operation]).toHaveBeenCalledWith("atlas");
      await user.keyboard("{Escape}");
      expect(dialogNamed(heading)).toBeNull();

      act(() => void seen.tree![request](borealis));
      expect(dialogNamed(heading)).toHaveTextContent("Borealis");
      await act(async () => first.resolve());
      await waitFor(() => expect(screen.getByRole("button", { name: confirm })).toBeEnabled());
      expect(dialogNamed(heading)).toHaveTextContent("Borealis");
    },
  );

  it("closes the dialog when its own operation succeeds, and keeps it open with the notice when refused", async () => {
    const user = userEvent.setup({ delay: null });
    await renderShell();
    client.archiveProject.mockRejectedValueOnce(new Error("Project is busy"));
    act(() => void seen.tree!.onArchiveProject(borealis));
    await user.click(screen.getByRole("button", { name: "Archive" }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("Project is busy"));
    expect(dialogNamed("Archive project?")).not.toBeNull();

    client.archiveProject.mockResolvedValueOnce(undefined);
    await user.click(screen.getByRole("button", { name: "Archive" }));
    await waitFor(() => expect(dialogNamed("Archive project?")).toBeNull());
  });
});

describe("the conversation deletion", () => {
  it("a deletion that finishes after Escape closed it leaves the next conversation's dialog open", async () => {
    const user = userEvent.setup({ delay: null });
    await renderShell();
    const first = deferred<void>();
    client.deleteConversation.mockReturnValueOnce(first.promise);
    const older = conversation("c1", { project_id: "atlas", title: "Tide tables" });
    const newer = conversation("c2", { project_id: "atlas", title: "Chart room" });

    act(() => seen.dispatch!({ type: "SET", key: "pendingDeletion", value: older }));
    await user.click(screen.getByRole("button", { name: "Delete" }));
    await user.keyboard("{Escape}");
    expect(dialogNamed("Delete chat?")).toBeNull();
    act(() => seen.dispatch!({ type: "SET", key: "pendingDeletion", value: newer }));
    const listReads = client.conversations.mock.calls.length;
    await act(async () => first.resolve());
    await waitFor(() => expect(client.conversations).toHaveBeenCalledTimes(listReads + 1));
    expect(dialogNamed("Delete chat?")).toHaveTextContent("Chart room");
  });
});

describe("occluded", () => {
  it.each([
    ["a pending conversation deletion", () => seen.dispatch!({ type: "SET", key: "pendingDeletion", value: conversation("c1") })],
    ["a pending project archive", () => void seen.tree!.onArchiveProject(atlas)],
    ["a pending project removal", () => void seen.tree!.onRemoveProject(atlas)],
    ["a pending project data deletion", () => void seen.tree!.onDeleteProject(atlas)],
    ["the attachments dialog", () => seen.workbench!.onAttachmentsOpenChange(true)],
    ["the settings screen", () => seen.dispatch!({ type: "SET", key: "showSettings", value: true })],
  ])("covers the resource pane during %s", async (_title, cover) => {
    await renderShell();
    expect(occluded()).toBe(false);
    act(cover);
    expect(occluded()).toBe(true);
  });
});

describe("the settings screen", () => {
  it("closing it makes the transcript follow again and re-reads the cached lists of expanded projects", async () => {
    const user = userEvent.setup({ delay: null });
    await renderShell();
    await waitFor(() => expect(client.conversations).toHaveBeenCalledTimes(1));
    seen.workbench!.transcriptFollowRef.current = false;
    await user.click(screen.getByRole("button", { name: "Settings" }));
    await user.click(screen.getByRole("button", { name: "Back to app" }));
    expect(seen.workbench!.transcriptFollowRef.current).toBe(true);
    await waitFor(() => expect(client.conversations).toHaveBeenCalledTimes(2));
    expect(client.conversations).toHaveBeenLastCalledWith("atlas", "active");
  });
});

describe("the composer sessions", () => {
  it("applies an update to the conversation it was handed out for, also after a switch", async () => {
    await renderShell();
    const open = (id: string) => act(() => seen.dispatch!({ type: "SET_CONVERSATION", value: detail(conversation(id, { project_id: "atlas" })) }));
    open("c1");
    const updateFirst = seen.workbench!.composerProps.onSessionStateChange;
    open("c2");
    act(() => updateFirst((session) => ({ ...session, draft: "written in c1" })));
    expect(seen.workbench!.composerProps.sessionState.draft).toBe("");
    open("c1");
    expect(seen.workbench!.composerProps.sessionState.draft).toBe("written in c1");
  });
});

describe("the IM bindings", () => {
  const bound = (name: string) => ({ endpoint: { provider: "feishu", subject_id: name, display_name: name } }) as unknown as ImBinding;
  const snapshot = (id: string, revision: number, names: string[]) => ({ conversation_id: id, revision, bindings: names.map(bound) });
  const tideTables = conversation("c1", { project_id: "atlas", title: "Tide tables" });
  const chartRoom = conversation("c2", { project_id: "atlas", title: "Chart room" });
  const shownNames = () => seen.workbench!.imBindings.map((binding) => binding.endpoint.display_name);

  it("hands the open conversation's bindings to the Workbench, none without an entry, and re-reads them when its panel asks", async () => {
    client.conversations.mockResolvedValue([tideTables, chartRoom]);
    client.imBindingsMany.mockImplementation(async (ids: string[]) => (ids.includes("c1") ? [snapshot("c1", 1, ["Ops room"])] : []));
    await renderShell();
    await waitFor(() => expect(client.imBindingsMany).toHaveBeenCalledWith(["c1", "c2"]));
    const open = (item: typeof tideTables) => act(() => seen.dispatch!({ type: "SET_CONVERSATION", value: detail(item) }));
    open(tideTables);
    await waitFor(() => expect(shownNames()).toEqual(["Ops room"]));
    open(chartRoom);
    expect(seen.workbench!.imBindings).toEqual([]);

    client.imBindingsMany.mockResolvedValueOnce([snapshot("c2", 3, ["Ops room", "Lee"])]);
    await act(() => seen.workbench!.onImBindingsChanged("c2"));
    expect(client.imBindingsMany).toHaveBeenLastCalledWith(["c2"]);
    expect(shownNames()).toEqual(["Ops room", "Lee"]);
  });

  it("Manage IM connections selects the conversation, opens its panel and puts the focus on it", async () => {
    client.conversations.mockResolvedValue([tideTables, chartRoom]);
    client.conversation.mockResolvedValue(detail(chartRoom));
    // jsdom lays nothing out and has no scrolling of its own.
    const scrollIntoView = vi.fn();
    Object.defineProperty(HTMLElement.prototype, "scrollIntoView", { value: scrollIntoView, configurable: true });
    try {
      await renderShell();
      expect(document.querySelector("[data-im-bindings-panel]")).toBeNull();
      await act(() => seen.tree!.onManageImBindings!(chartRoom, atlas));
      expect(client.conversation).toHaveBeenCalledWith("c2");
      await waitFor(() => expect(document.activeElement?.getAttribute("data-im-bindings-panel")).toBe("c2"));
      expect(scrollIntoView).toHaveBeenCalledWith({ behavior: "smooth", block: "nearest" });
    } finally {
      delete (HTMLElement.prototype as Partial<HTMLElement>).scrollIntoView;
    }
  });
});
