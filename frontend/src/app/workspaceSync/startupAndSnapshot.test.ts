import { act } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { lastConversationKey } from "../../foundation/preferences/preferenceTable";
import { ApiError, type ModelProfile, type Project } from "../../foundation/runtime";
import { renderedStore } from "../../foundation/workspace/testing/renderedStore";
import { conversation, detail, project, stateWith } from "../../foundation/workspace/testing/workspaceFixtures";
import type { WorkspaceAction } from "../../foundation/workspace/workspaceAction";
import { workspaceReducer } from "../../foundation/workspace/workspaceReducer";
import type { WorkspaceState } from "../../foundation/workspace/workspaceState";
import { createSnapshotApplier } from "./applyWorkspaceSnapshot";
import { createLateProfileLoad, createModelCatalogLoader } from "./modelCatalogs";
import { loadInitialWorkspace, type StartupDeps } from "./startupLoad";

afterEach(() => localStorage.clear());

const t = (key: string, params?: Record<string, unknown>) => (params ? `${key} ${JSON.stringify(params)}` : key);
const notFound = () => Promise.reject(new ApiError("Not found", null, 404));
const profile = (id: string, baseUrl = `http://${id}`) => ({ id, base_url: baseUrl }) as ModelProfile;

function startup(overrides: Partial<StartupDeps["client"]> = {}, projects: Project[] = [project("p1"), project("p2")]) {
  const actions: WorkspaceAction[] = [];
  const calls: string[] = [];
  const deps: StartupDeps = {
    client: {
      waitForRuntime: vi.fn(async () => {}),
      projects: vi.fn(async () => projects),
      profiles: vi.fn(async () => [profile("mp1")]),
      conversations: vi.fn(async (projectId: string) => [conversation("c1", { project_id: projectId })]),
      ...overrides,
    },
    dispatch: (action) => actions.push(action),
    inShell: true,
    afterCrash: false,
    t: t as StartupDeps["t"],
    catalogs: { loadModelCatalogs: vi.fn(async () => {}) },
    expandProject: vi.fn(async (target: Project, force?: boolean, list?: readonly unknown[]) => {
      calls.push(`expand ${target.id} ${force} ${list ? "with list" : "loading"}`);
    }),
    selectConversation: vi.fn(async (id: string, target?: Project) => void calls.push(`select ${id} in ${target?.id}`)),
    setRuntimeReady: vi.fn(() => void calls.push("ready")),
    markProfilesMissing: vi.fn(),
  };
  return { deps, actions, calls };
}

const remember = (projectId: string, conversationId: string) =>
  localStorage.setItem(lastConversationKey, JSON.stringify({ projectId, conversationId }));

describe("loadInitialWorkspace", () => {
  it.each([
    ["reopens the last conversation in its project", () => remember("p2", "c1"), [], ["ready", "expand p2 true with list", "select c1 in p2"]],
    ["expands the first project when nothing was open", () => {}, [], ["ready", "expand p1 true loading"]],
    [
      "expands the first project when the last one is archived",
      () => remember("p2", "c1"),
      [project("p1"), project("p2", { archived: true })],
      ["ready", "expand p1 true loading"],
    ],
    ["expands the first project when the conversation is gone", () => remember("p2", "gone"), [], ["ready", "expand p1 true loading"]],
    ["expands nothing without projects", () => remember("p2", "c1"), null, ["ready"]],
  ])("%s", async (_title, arrange, projects, expected) => {
    arrange();
    const { deps, actions, calls } = startup({}, projects === null ? [] : projects.length ? projects : undefined);
    await loadInitialWorkspace(deps);
    expect(calls).toEqual(expected);
    expect(actions.some((action) => action.type === "SET" && action.key === "notice")).toBe(false);
    expect(deps.catalogs.loadModelCatalogs).toHaveBeenCalledWith([profile("mp1")]);
  });

  it("shows the last conversation in its project without opening it after a crash of the page", async () => {
    remember("p2", "c1");
    const { deps, calls } = startup();
    await loadInitialWorkspace({ ...deps, afterCrash: true });
    expect(calls).toEqual(["ready", "expand p2 true with list"]);
  });

  it("falls back to the first project when reading the last project's list fails", async () => {
    remember("p2", "c1");
    const { deps, calls } = startup({ conversations: vi.fn(() => Promise.reject(new TypeError("Failed to fetch"))) });
    await loadInitialWorkspace(deps);
    expect(calls).toEqual(["ready", "expand p1 true loading"]);
  });

  it.each([
    ["the health wait runs out", { waitForRuntime: vi.fn(() => Promise.reject(new Error("Local Runtime did not become ready before the startup timeout"))) }, "Local Runtime did not become ready before the startup timeout"],
    ["the profiles cannot be read", { profiles: vi.fn(() => Promise.reject(new ApiError("Boom", null, 500))) }, "Boom"],
  ])("ends with the notice and a ready shell when %s", async (_title, client, message) => {
    const { deps, actions, calls } = startup(client);
    await loadInitialWorkspace(deps);
    expect(calls).toEqual(["ready"]);
    expect(actions).toEqual([{ type: "SET", key: "notice", value: `chat.localRuntimeUnavailable ${JSON.stringify({ message })}` }]);
    expect(deps.markProfilesMissing).toHaveBeenCalledOnce();
  });
});

describe("model catalogs", () => {
  it("gives a failed profile an empty catalog and drops a load overtaken by a newer one", async () => {
    const store: WorkspaceAction[] = [];
    const catalogRequestId = { current: 0 };
    let answerSlow: (value: never) => void = () => {};
    const profileModels = vi
      .fn()
      .mockImplementationOnce(() => new Promise((resolve) => (answerSlow = resolve)))
      .mockImplementationOnce(() => Promise.reject(new Error("down")))
      .mockResolvedValueOnce({ base_url: "http://mp2", models: ["m"], capabilities: [] });
    const loader = createModelCatalogLoader({ client: { profiles: vi.fn(), profileModels }, dispatch: (action) => store.push(action), catalogRequestId });
    const slow = loader.loadModelCatalogs([profile("mp0")]);
    await loader.loadModelCatalogs([profile("mp1"), profile("mp2")]);
    answerSlow({ base_url: "http://mp0", models: [], capabilities: [] } as never);
    await slow;
    expect(store).toEqual([
      {
        type: "SET_CATALOGS",
        value: new Map([
          ["mp1", { base_url: "http://mp1", models: [], capabilities: [] }],
          ["mp2", { base_url: "http://mp2", models: ["m"], capabilities: [] }],
        ]),
      },
    ]);
  });

  it("loads the profiles missed at start-up after the first sync, once, and again after a failure", async () => {
    const refresh = vi.fn().mockRejectedValueOnce(new Error("still down")).mockResolvedValue(undefined);
    const late = createLateProfileLoad(refresh);
    late.afterSync();
    expect(refresh).not.toHaveBeenCalled();
    late.markMissing();
    late.afterSync();
    await Promise.resolve();
    late.afterSync();
    expect(refresh).toHaveBeenCalledTimes(2);
    await Promise.resolve();
    late.afterSync();
    expect(refresh).toHaveBeenCalledTimes(2);
  });
});

describe("applyWorkspaceSnapshot", () => {
  const open = (fields: Partial<WorkspaceState> = {}) =>
    stateWith({
      project: project("p1"),
      expandedProjectIds: new Set(["p1"]),
      selectedConversationId: "c1",
      conversation: detail(conversation("c1", { title: "Old" })),
      ...fields,
    });

  async function sync(state: WorkspaceState, client: Parameters<typeof createSnapshotApplier>[0]["client"], isCurrent = true) {
    const stateRef = { current: state };
    const abandonSelection = vi.fn();
    const onApplied = vi.fn();
    const apply = createSnapshotApplier({
      client,
      stateRef,
      dispatch: (action) => (stateRef.current = workspaceReducer(stateRef.current, action)),
      t: (key) => key,
      abandonSelection,
      onApplied,
    });
    await apply(() => isCurrent);
    return { state: stateRef.current, abandonSelection, onApplied };
  }

  const client = (fields: Partial<Parameters<typeof sync>[1]> = {}) => ({
    projects: vi.fn(async () => [project("p1")]),
    project: vi.fn(notFound),
    conversations: vi.fn(async () => [conversation("c1", { title: "New title" })]),
    conversation: vi.fn(notFound),
    ...fields,
  });

  it("renders what it read as a transition, which gives way to input and frames", async () => {
    const { store, urgentlyShown } = renderedStore();
    const { stateRef, dispatch } = store();
    const apply = createSnapshotApplier({ client: client(), stateRef, dispatch, t: (key) => key, abandonSelection: vi.fn(), onApplied: vi.fn() });
    await act(() => apply(() => true));
    expect(urgentlyShown((state) => state.projects.length > 0)).toBe(false);
  });

  it("takes the new title into the open detail and the lists", async () => {
    const { state, onApplied } = await sync(open(), client());
    expect(state.conversation?.conversation.title).toBe("New title");
    expect(state.conversationLists.get("p1")?.get("active")?.map((entry) => entry.title)).toEqual(["New title"]);
    expect(state.notice).toBeNull();
    expect(onApplied).toHaveBeenCalledOnce();
  });

  it.each([
    ["deleted (404)", client({ projects: vi.fn(async () => []) })],
    [
      "archived while the filter is active",
      client({ projects: vi.fn(async () => []), project: vi.fn(async () => ({ project: project("p1", { archived: true }), conversations: [] })) }),
    ],
  ])("clears the workspace with its notice when the open project was %s", async (_title, runtime) => {
    const { state, abandonSelection } = await sync(open(), runtime);
    expect(state.project).toBeNull();
    expect(state.conversation).toBeNull();
    expect(state.notice).toBe("chat.syncedProjectUnavailable");
    expect(abandonSelection).toHaveBeenCalledOnce();
  });

  it("keeps an archived project open under the archived filter", async () => {
    const archived = project("p1", { archived: true });
    const { state } = await sync(
      open({ project: archived, projectListState: "archived", conversation: null, selectedConversationId: null }),
      client({ projects: vi.fn(async () => [archived]) }),
    );
    expect(state.project).toEqual(archived);
    expect(state.notice).toBeNull();
  });

  it.each([
    ["archived", client({ conversations: vi.fn(async () => []), conversation: vi.fn(async () => detail(conversation("c1", { lifecycle_state: "archived" }))) })],
    ["deleted", client({ conversations: vi.fn(async () => []) })],
  ])("clears the selection with its notice when the open conversation was %s", async (_title, runtime) => {
    const { state } = await sync(open(), runtime);
    expect(state.project?.id).toBe("p1");
    expect(state.selectedConversationId).toBeNull();
    expect(state.conversation).toBeNull();
    expect(state.notice).toBe("chat.syncedConversationUnavailable");
  });

  it("only retitles an open conversation that was archived already and still is", async () => {
    const archived = conversation("c1", { lifecycle_state: "archived", title: "Renamed" });
    const { state } = await sync(
      open({ conversation: detail(conversation("c1", { lifecycle_state: "archived" })) }),
      client({ conversations: vi.fn(async () => []), conversation: vi.fn(async () => detail(archived)) }),
    );
    expect(state.conversation?.conversation).toMatchObject({ title: "Renamed", lifecycle_state: "archived" });
    expect(state.notice).toBeNull();
  });

  it.each([
    ["a failure other than 404", client({ conversations: vi.fn(() => Promise.reject(new ApiError("Busy", null, 503))) }), true],
    ["a result that is no longer current", client(), false],
  ])("changes nothing after %s", async (_title, runtime, current) => {
    const before = open();
    const outcome = sync(before, runtime, current);
    if (current) await expect(outcome).rejects.toThrow("Busy");
    else expect((await outcome).state).toBe(before);
  });
});

