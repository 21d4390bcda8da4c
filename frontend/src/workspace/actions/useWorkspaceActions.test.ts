import { describe, expect, it, vi } from "vitest";
import type { Conversation, Project, ProjectListState } from "../../foundation/runtime";
import { cache, cachedIds, conversation, project } from "../../foundation/workspace/testing/workspaceFixtures";
import { actionsOver } from "./testing/actionsHarness";
import type { WorkspaceActionsClient } from "./workspaceActionContext";

/** A runtime whose project lists hold `remaining` and whose conversation lists are empty. */
function stubClient(remaining: Project[] = []) {
  return {
    projects: vi.fn(async (_filter: ProjectListState): Promise<Project[]> => remaining),
    conversations: vi.fn(async (): Promise<Conversation[]> => []),
    chooseProjectFolder: vi.fn(),
    renameProject: vi.fn(async (id: string, name: string) => project(id, { display_name: name })),
    archiveProject: vi.fn(async (id: string) => project(id, { archived: true })),
    restoreProject: vi.fn(async (id: string) => project(id)),
    removeProject: vi.fn(async (id: string) => project(id, { removed: true })),
    restoreProjectToList: vi.fn(async (id: string) => project(id)),
    deleteProject: vi.fn(async (_id: string): Promise<unknown> => null),
    openProjectDirectory: vi.fn(async (): Promise<unknown> => ({ opened: true })),
    reorderProjects: vi.fn(async (_state: ProjectListState, _ids: string[]): Promise<Project[]> => []),
    reorderConversations: vi.fn(async (_projectId: string, _state: string, _ids: string[]): Promise<Conversation[]> => []),
  } satisfies WorkspaceActionsClient;
}

const atlas = project("atlas");
const ids = (entries: readonly { id: string }[]) => entries.map((entry) => entry.id);

type Change = "archiveProject" | "removeProject" | "deleteProject";
const changes: Change[] = ["archiveProject", "removeProject", "deleteProject"];

describe("the project changes", () => {
  const setUp = (remaining: Project[]) => {
    const client = stubClient(remaining);
    const harness = actionsOver(client, { project: atlas, projects: [atlas, ...remaining] });
    harness.selection.selectedConversationIdRef.current = "c1";
    return { client, ...harness };
  };

  it.each(changes)("%s reports failure, keeps the workspace and shows the refusal as the notice", async (change) => {
    const { stateRef, client, actions } = setUp([]);
    client[change].mockRejectedValueOnce(new Error("Project is busy"));
    await expect(actions[change](atlas)).resolves.toBe(false);
    expect(stateRef.current.notice).toBe("Project is busy");
    expect(stateRef.current.project?.id).toBe("atlas");
    expect(ids(stateRef.current.projects)).toEqual(["atlas"]);
    expect(stateRef.current.projectActionId).toBeNull();
    expect(client.projects).not.toHaveBeenCalled();
  });

  it.each(changes)("%s of the open project opens the first active one and reports success", async (change) => {
    const borealis = project("borealis");
    const { stateRef, client, selection, actions } = setUp([borealis]);
    const busy: (string | null)[] = [];
    client[change].mockImplementationOnce(async (id: string) => {
      busy.push(stateRef.current.projectActionId);
      return project(id);
    });
    await expect(actions[change](atlas)).resolves.toBe(true);
    expect(busy).toEqual(["atlas"]);
    expect(stateRef.current.projectActionId).toBeNull();
    expect(stateRef.current.project?.id).toBe("borealis");
    expect(selection.selectedConversationIdRef.current).toBeNull();
    expect(client.conversations).toHaveBeenCalledWith("borealis", "active");
  });

  it.each([
    ["restoreProject", "archived"],
    ["restoreProjectToList", "removed"],
  ] as const)("%s shows the active list and opens the restored project with its list", async (restore, filter) => {
    const borealis = project("borealis");
    const client = stubClient([atlas, borealis]);
    const { stateRef, actions } = actionsOver(client, { project: atlas, projectListState: filter, openProjectMenuId: "borealis" });
    await actions[restore](borealis);
    expect(client[restore]).toHaveBeenCalledWith("borealis");
    expect(stateRef.current.projectListState).toBe("active");
    expect(ids(stateRef.current.projects)).toEqual(["atlas", "borealis"]);
    expect(stateRef.current.project?.id).toBe("borealis");
    expect(stateRef.current.openProjectMenuId).toBeNull();
    expect(client.conversations).toHaveBeenCalledWith("borealis", "active");
  });
});

describe("activating and expanding", () => {
  it("reuses a non-empty cached list and loads an empty one again", async () => {
    const client = stubClient();
    const lists = cache({ atlas: { active: [conversation("c1")] }, borealis: { active: [] } });
    const { stateRef, actions } = actionsOver(client, { conversationLists: lists });
    await actions.activateProject(atlas);
    expect(client.conversations).not.toHaveBeenCalled();
    await actions.activateProject(project("borealis"));
    expect(client.conversations).toHaveBeenCalledWith("borealis", "active");
    expect(stateRef.current.loadingConversationProjectIds.size).toBe(0);
  });

  it("keeps the project open and shows the notice when its list cannot be loaded", async () => {
    const client = stubClient();
    client.conversations.mockRejectedValueOnce(new Error("Project not found"));
    const { stateRef, actions } = actionsOver(client);
    await actions.activateProject(atlas);
    expect(stateRef.current.project?.id).toBe("atlas");
    expect(stateRef.current.notice).toBe("Project not found");
  });

  it("collapses an expanded project without switching the open one", async () => {
    const client = stubClient();
    const borealis = project("borealis");
    const { stateRef, actions } = actionsOver(client, { project: atlas, expandedProjectIds: new Set(["atlas", "borealis"]) });
    await actions.expandProject(borealis);
    expect([...stateRef.current.expandedProjectIds]).toEqual(["atlas"]);
    expect(stateRef.current.project?.id).toBe("atlas");
    await actions.expandProject(borealis);
    expect(stateRef.current.project?.id).toBe("borealis");
    expect(client.conversations).toHaveBeenCalledWith("borealis", "active");
  });

  it("loadProjectConversations passes a failure on and forces a read of a cached list", async () => {
    const client = stubClient();
    const { stateRef, actions } = actionsOver(client, { conversationLists: cache({ atlas: { archived: [conversation("c1")] } }) });
    await expect(actions.loadProjectConversations("atlas", "archived")).resolves.toHaveLength(1);
    expect(client.conversations).not.toHaveBeenCalled();
    await expect(actions.loadProjectConversations("atlas", "archived", true)).resolves.toEqual([]);
    client.conversations.mockRejectedValueOnce(new Error("gone"));
    const loading = actions.loadProjectConversations("borealis");
    expect([...stateRef.current.loadingConversationProjectIds]).toEqual(["borealis"]);
    await expect(loading).rejects.toThrow("gone");
    expect(stateRef.current.loadingConversationProjectIds.size).toBe(0);
  });
});

describe("the filters", () => {
  it("lets only the newest project list load change the list, the notice and the loading flag", async () => {
    const client = stubClient();
    const answers: ((list: Project[]) => void)[] = [];
    client.projects.mockImplementation(() => new Promise((resolve) => answers.push(resolve)));
    const { stateRef, actions } = actionsOver(client, { project: atlas, openProjectMenuId: "atlas", renamingProjectId: "atlas" });
    const archived = actions.changeProjectListState("archived");
    expect(stateRef.current).toMatchObject({ projectListState: "archived", openProjectMenuId: null, renamingProjectId: null, isLoadingProjects: true });
    const removed = actions.changeProjectListState("removed");
    answers[1]!([project("gone", { removed: true })]);
    await removed;
    answers[0]!([project("old", { archived: true })]);
    await archived;
    expect(ids(stateRef.current.projects)).toEqual(["gone"]);
    expect(stateRef.current.isLoadingProjects).toBe(false);
    expect(stateRef.current.project?.id).toBe("atlas");
    await actions.changeProjectListState("removed");
    expect(client.projects).toHaveBeenCalledTimes(2);
  });

  it("loads each expanded project's list for the new conversation filter, reusing cached ones", async () => {
    const client = stubClient();
    client.conversations.mockResolvedValue([conversation("fresh", { lifecycle_state: "archived" })]);
    const { stateRef, actions } = actionsOver(client, {
      expandedProjectIds: new Set(["atlas", "borealis"]),
      conversationLists: cache({ atlas: { archived: [conversation("kept", { lifecycle_state: "archived" })] } }),
    });
    await actions.changeConversationListState("archived");
    expect(client.conversations.mock.calls).toEqual([["borealis", "archived"]]);
    expect(cachedIds(stateRef.current)).toEqual({ atlas: { archived: ["kept"] }, borealis: { archived: ["fresh"] } });
    expect(stateRef.current).toMatchObject({ conversationListState: "archived", isLoadingConversations: false });
  });
});

describe("renaming a project", () => {
  const submit = { preventDefault: vi.fn() };

  it("refuses a blank name without a request and keeps the field open", async () => {
    const client = stubClient();
    const { stateRef, actions } = actionsOver(client, { renamingProjectId: "atlas", projectRenameValue: "   " });
    await actions.renameProject(submit, "atlas");
    expect(submit.preventDefault).toHaveBeenCalled();
    expect(stateRef.current.notice).toBe("Enter a project name.");
    expect(stateRef.current.renamingProjectId).toBe("atlas");
    expect(client.renameProject).not.toHaveBeenCalled();
  });

  it("replaces the project in the list and as the open one, then closes the field", async () => {
    const client = stubClient();
    const { stateRef, dispatch, actions } = actionsOver(client, { project: atlas, projects: [atlas, project("borealis")] });
    actions.beginProjectRename(atlas);
    expect(stateRef.current).toMatchObject({ renamingProjectId: "atlas", projectRenameValue: "atlas" });
    dispatch({ type: "SET", key: "projectRenameValue", value: "  Atlas Prime " });
    const renaming = actions.renameProject(submit, "atlas");
    expect(stateRef.current.projectActionId).toBe("atlas");
    await renaming;
    expect(stateRef.current.projectActionId).toBeNull();
    expect(client.renameProject).toHaveBeenCalledWith("atlas", "Atlas Prime");
    expect(stateRef.current.renamingProjectId).toBeNull();
    expect(stateRef.current.project?.display_name).toBe("Atlas Prime");
    expect(stateRef.current.projects.map((entry) => entry.display_name)).toEqual(["Atlas Prime", "borealis"]);
  });
});

describe("ordering", () => {
  const [a, b, c] = ["a", "b", "c"].map((id) => project(id));

  it.each([
    ["dropped on itself", { active: { id: "a" }, over: { id: "a" } }],
    ["dropped outside the list", { active: { id: "a" }, over: null }],
    ["with its target gone", { active: { id: "a" }, over: { id: "x" } }],
  ])("a project %s changes nothing and writes nothing, and ends the drag", async (_title, event) => {
    const client = stubClient();
    const { stateRef, drags, actions } = actionsOver(client, { projects: [a!, b!, c!] });
    actions.beginProjectSort({ active: { id: "a" } });
    expect(drags.project).toBe("a");
    await actions.finishProjectSort(event);
    expect(drags.project).toBeNull();
    expect(ids(stateRef.current.projects)).toEqual(["a", "b", "c"]);
    expect(client.reorderProjects).not.toHaveBeenCalled();
  });

  it.each([
    ["the first project", "a"],
    ["a project no longer listed", "x"],
  ])("pinning %s only closes the menu", async (_title, id) => {
    const client = stubClient();
    const { stateRef, actions } = actionsOver(client, { projects: [a!, b!, c!], openProjectMenuId: id });
    await actions.pinProjectToTop(project(id));
    expect(stateRef.current.openProjectMenuId).toBeNull();
    expect(client.reorderProjects).not.toHaveBeenCalled();
  });

  it("shows a dropped order at once and stores the runtime's answer for the list it was written for", async () => {
    const client = stubClient();
    client.reorderProjects.mockImplementation(async (_state, order) => order.map((id) => project(id)));
    const { stateRef, actions } = actionsOver(client, { projects: [a!, b!, c!] });
    const written = actions.finishProjectSort({ active: { id: "c" }, over: { id: "a" } });
    expect(ids(stateRef.current.projects)).toEqual(["c", "a", "b"]);
    await written;
    expect(client.reorderProjects).toHaveBeenCalledWith("active", ["c", "a", "b"]);
    expect(ids(stateRef.current.projects)).toEqual(["c", "a", "b"]);
  });

  it("pins a conversation to its own list's front and writes that list", async () => {
    const client = stubClient();
    const archived = ["x", "y"].map((id) => conversation(id, { project_id: "atlas", lifecycle_state: "archived" }));
    client.reorderConversations.mockResolvedValue([archived[1]!, archived[0]!]);
    const { stateRef, actions } = actionsOver(client, { conversationLists: cache({ atlas: { archived } }), openConversationMenuId: "y" });
    await actions.pinConversationToTop(archived[1]!);
    expect(client.reorderConversations).toHaveBeenCalledWith("atlas", "archived", ["y", "x"]);
    expect(cachedIds(stateRef.current)).toEqual({ atlas: { archived: ["y", "x"] } });
    expect(stateRef.current.openConversationMenuId).toBeNull();
    await actions.pinConversationToTop(archived[1]!);
    expect(client.reorderConversations).toHaveBeenCalledTimes(1);
  });

  it("moves a dragged conversation within its cached list", async () => {
    const client = stubClient();
    const active = ["x", "y", "z"].map((id) => conversation(id, { project_id: "atlas" }));
    client.reorderConversations.mockImplementation(async (_project, _state, order) => order.map((id) => conversation(id, { project_id: "atlas" })));
    const { stateRef, drags, actions } = actionsOver(client, { conversationLists: cache({ atlas: { active } }) });
    actions.beginConversationSort("atlas", { active: { id: "x" } });
    expect(drags.conversation).toEqual({ projectId: "atlas", conversationId: "x" });
    await actions.finishConversationSort("atlas", "active", { active: { id: "x" }, over: { id: "z" } });
    expect(drags.conversation).toBeNull();
    expect(cachedIds(stateRef.current)).toEqual({ atlas: { active: ["y", "z", "x"] } });
  });
});

describe("opening", () => {
  it("stops quietly when the folder dialog is cancelled", async () => {
    const client = stubClient();
    client.chooseProjectFolder.mockResolvedValue({ cancelled: true });
    const { stateRef, actions } = actionsOver(client, { notice: "old" });
    await actions.openProject();
    expect(stateRef.current).toMatchObject({ notice: null, isChoosingFolder: false, project: null });
    expect(client.projects).not.toHaveBeenCalled();
  });

  it("shows the opened folder expanded and open in the active lists, never its conversations as archived ones", async () => {
    const client = stubClient([atlas]);
    client.chooseProjectFolder.mockResolvedValue({ cancelled: false, project: atlas, conversations: [conversation("c1", { project_id: "atlas" })] });
    const { stateRef, actions } = actionsOver(client, { projectListState: "removed", conversationListState: "archived" });
    await actions.openProject();
    expect(stateRef.current.projectListState).toBe("active");
    expect(stateRef.current.conversationListState).toBe("active");
    expect(stateRef.current.project?.id).toBe("atlas");
    expect([...stateRef.current.expandedProjectIds]).toEqual(["atlas"]);
    expect(cachedIds(stateRef.current)).toEqual({ atlas: { active: ["c1"] } });
    expect(client.conversations).not.toHaveBeenCalled();
  });

  it("closes the menu and shows the refusal when the project's folder cannot be opened", async () => {
    const client = stubClient();
    client.openProjectDirectory.mockRejectedValueOnce(new Error("No opener"));
    const { stateRef, actions } = actionsOver(client, { openProjectMenuId: "atlas" });
    await actions.openProjectDirectory(atlas);
    expect(stateRef.current).toMatchObject({ openProjectMenuId: null, notice: "No opener" });
  });
});
