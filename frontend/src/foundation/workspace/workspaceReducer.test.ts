import { describe, expect, it } from "vitest";
import { approval, cache, cachedIds, capability, conversation, detail, project, run, stateWith } from "./testing/workspaceFixtures";
import type { WorkspaceAction } from "./workspaceAction";
import { workspaceReducer } from "./workspaceReducer";
import { workspaceKey, type WorkspaceState } from "./workspaceState";

const reduce = (state: WorkspaceState, ...actions: WorkspaceAction[]) => actions.reduce(workspaceReducer, state);

describe("identity", () => {
  it.each<[string, WorkspaceAction]>([
    ["an unknown action type", { type: "NOT_AN_ACTION" } as unknown as WorkspaceAction],
    ["a prototype name as type", { type: "toString" } as unknown as WorkspaceAction],
    ["clearing a conversation that is not the selected one", { type: "CLEAR_SELECTED_CONVERSATION", conversationId: "c2" }],
    ["advancing a run that is not followed", { type: "ADVANCE_RUN_PROGRESS", conversationId: "c1", runId: "r9" }],
    ["setting a field to the value it holds", { type: "SET", key: "notice", value: "Saved" }],
    ["opening a preview that is open", { type: "SET_PREVIEW_OPEN", workspaceKey: "p1:c1", value: true }],
  ])("returns the same state for %s", (_title, action) => {
    const state = stateWith({ selectedConversationId: "c1", notice: "Saved", previewOpenByWorkspace: new Map([["p1:c1", true]]) });
    expect(workspaceReducer(state, action)).toBe(state);
  });

  it("shares every field that did not change", () => {
    const state = stateWith({ conversationLists: cache({ p1: { active: [conversation()] } }) });
    const next = reduce(state, { type: "SET", key: "notice", value: "Gone" });
    expect(next).not.toBe(state);
    expect(next.notice).toBe("Gone");
    expect(next.conversationLists).toBe(state.conversationLists);
    expect(next.expandedProjectIds).toBe(state.expandedProjectIds);
  });
});

describe("notices and plain fields", () => {
  it.each<[string, WorkspaceAction, Partial<WorkspaceState>]>([
    ["a notice replaces the last one", { type: "SET", key: "notice", value: "Second" }, { notice: "Second" }],
    ["dismissing clears it", { type: "SET", key: "notice", value: null }, { notice: null }],
    ["the theme", { type: "SET_THEME", value: "system" }, { theme: "system" }],
    ["the accent", { type: "SET_ACCENT", value: "coral" }, { accent: "coral" }],
    ["the density", { type: "SET_CHAT_DENSITY", value: "compact" }, { chatDensity: "compact" }],
    ["the policy version", { type: "INCREMENT_PROJECT_POLICY_VERSION" }, { projectPolicyVersion: 1 }],
    ["the workspace revision", { type: "INCREMENT_WORKSPACE_REVISION" }, { workspaceRevision: 1 }],
  ])("%s", (_title, action, expected) => {
    expect(reduce(stateWith({ notice: "First" }), action)).toMatchObject(expected);
  });
});

describe("selection", () => {
  const open = detail(conversation("c1"));
  const selected = stateWith({
    project: project("p1"),
    selectedConversationId: "c1",
    isLoadingConversation: true,
    conversation: open,
    openConversationMenuId: "c1",
    renamingProjectId: "p1",
    expandedProjectIds: new Set(["p1"]),
    conversationLists: cache({ p1: { active: [conversation("c1")], archived: [conversation("c9", { lifecycle_state: "archived" })] } }),
  });

  it.each<[string, WorkspaceAction, Partial<WorkspaceState>]>([
    [
      "CLEAR_SELECTED_CONVERSATION of the selected conversation clears selection, loading and detail",
      { type: "CLEAR_SELECTED_CONVERSATION", conversationId: "c1" },
      { selectedConversationId: null, isLoadingConversation: false, conversation: null, project: project("p1") },
    ],
    [
      "CLEAR_WORKSPACE closes project and conversation but keeps caches and menus",
      { type: "CLEAR_WORKSPACE" },
      { project: null, conversations: [], conversation: null, selectedConversationId: null, openConversationMenuId: "c1" },
    ],
    [
      "RESET_WORKSPACE opens the project with its list and closes menus, renames and the selection",
      { type: "RESET_WORKSPACE", project: project("p2"), conversations: [conversation("c5", { project_id: "p2" })] },
      {
        project: project("p2"),
        conversations: [conversation("c5", { project_id: "p2" })],
        selectedConversationId: null,
        conversation: null,
        isLoadingConversation: false,
        openConversationMenuId: null,
        renamingProjectId: null,
      },
    ],
  ])("%s", (_title, action, expected) => {
    expect(reduce(selected, action)).toMatchObject(expected);
  });

  it("keeps every cached list and the expanded projects through CLEAR_WORKSPACE and RESET_WORKSPACE", () => {
    const cleared = reduce(selected, { type: "CLEAR_WORKSPACE" });
    expect(cleared.conversationLists).toBe(selected.conversationLists);
    const reset = reduce(selected, { type: "RESET_WORKSPACE", project: project("p1"), conversations: [conversation("c2")] });
    expect(cachedIds(reset)).toEqual({ p1: { active: ["c2"], archived: ["c9"] } });
    expect(reset.expandedProjectIds).toBe(selected.expandedProjectIds);
  });

  it("applies a detail transform only while a conversation is open", () => {
    const retitle = (value: typeof open) => ({ ...value, conversation: { ...value.conversation, title: "Renamed" } });
    const transformed = reduce(selected, { type: "SET_CONVERSATION", value: null, transform: retitle });
    expect(transformed.conversation?.conversation.title).toBe("Renamed");
    const closed = reduce(stateWith(), { type: "SET_CONVERSATION", value: null, transform: retitle });
    expect(closed.conversation).toBeNull();
  });
});

describe("per-workspace preview state", () => {
  it.each([
    ["p1", "c1", "p1:c1"],
    ["p1", null, "p1:"],
    ["p1", undefined, "p1:"],
    ["", "c1", null],
    [null, "c1", null],
  ])("workspaceKey(%j, %j) is %j", (projectId, conversationId, expected) => {
    expect(workspaceKey(projectId, conversationId)).toBe(expected);
  });

  it("keeps each workspace's preview flag apart and never drops an entry", () => {
    const next = reduce(
      stateWith(),
      { type: "SET_PREVIEW_OPEN", workspaceKey: "p1:c1", value: true },
      { type: "SET_PREVIEW_OPEN", workspaceKey: "p1:", value: true },
      { type: "SET_PREVIEW_OPEN", workspaceKey: "p1:c1", value: false },
    );
    expect([...next.previewOpenByWorkspace]).toEqual([
      ["p1:c1", false],
      ["p1:", true],
    ]);
  });
});

describe("conversation lists", () => {
  const openP1 = stateWith({
    project: project("p1"),
    conversationLists: cache({ p1: { active: [conversation("c1")] }, p2: { active: [conversation("c2", { project_id: "p2" })] } }),
    conversations: [conversation("c1")],
  });

  it.each<[string, string, "active" | "archived", string[], object]>([
    ["the open project's current filter updates the mirror", "p1", "active", ["c3"], { p1: { active: ["c3"] } }],
    ["the open project's other filter only the cache", "p1", "archived", ["c1"], { p1: { active: ["c1"], archived: ["c3"] } }],
    ["another project only the cache", "p2", "active", ["c1"], { p2: { active: ["c3"] } }],
  ])("SET_PROJECT_CONVERSATIONS for %s", (_title, projectId, filter, mirror, cached) => {
    const items = [conversation("c3", { project_id: projectId })];
    const next = reduce(openP1, { type: "SET_PROJECT_CONVERSATIONS", projectId, stateFilter: filter, items });
    expect(next.conversations.map((entry) => entry.id)).toEqual(mirror);
    expect(cachedIds(next)).toMatchObject(cached);
  });

  it.each([
    [
      "a retitled conversation is merged where it is listed",
      { p1: { active: [conversation("c0"), conversation("c1")] } },
      conversation("c1", { title: "Renamed" }),
      { p1: { active: ["c0", "c1"] } },
    ],
    [
      "an archived conversation moves to a loaded archived list, first",
      { p1: { active: [conversation("c1")], archived: [conversation("c7", { lifecycle_state: "archived" })] } },
      conversation("c1", { lifecycle_state: "archived" }),
      { p1: { active: [], archived: ["c1", "c7"] } },
    ],
    [
      "an archived conversation is inserted nowhere while the archived list was never loaded",
      { p1: { active: [conversation("c1")] } },
      conversation("c1", { lifecycle_state: "archived" }),
      { p1: { active: [] } },
    ],
    [
      "a restored conversation goes into a loaded empty active list",
      { p1: { active: [], archived: [conversation("c1", { lifecycle_state: "archived" })] } },
      conversation("c1"),
      { p1: { active: ["c1"], archived: [] } },
    ],
  ])("PATCH_CACHED_CONVERSATION: %s", (_title, lists, patch, expected) => {
    const state = stateWith({ project: project("p1"), conversationLists: cache(lists) });
    const next = reduce(state, { type: "PATCH_CACHED_CONVERSATION", value: patch });
    expect(cachedIds(next)).toEqual(expected);
    expect(next.conversations).toBe(next.conversationLists.get("p1")?.get("active"));
  });

  it("PATCH_CACHED_CONVERSATION lets the patch's fields win over the cached entry", () => {
    const state = stateWith({ conversationLists: cache({ p1: { active: [conversation("c1", { model_id: "m1" })] } }) });
    const next = reduce(state, { type: "PATCH_CACHED_CONVERSATION", value: conversation("c1", { title: "New", model_id: "m2" }) });
    expect(next.conversationLists.get("p1")?.get("active")?.[0]).toMatchObject({ title: "New", model_id: "m2" });
  });

  it("SET_CONVERSATIONS changes only the mirror", () => {
    const next = reduce(openP1, { type: "SET_CONVERSATIONS", value: (list) => [conversation("c8"), ...list] });
    expect(next.conversations.map((entry) => entry.id)).toEqual(["c8", "c1"]);
    expect(next.conversationLists).toBe(openP1.conversationLists);
  });
});

describe("approvals and run status merging", () => {
  const followed = (fields: Partial<WorkspaceState>) =>
    stateWith({ activeRunIdsByConversation: new Map([["c1", "r1"]]), ...fields });
  const listed = (status: string | null) => ({
    conversations: [conversation("c1", { active_run_status: status })],
    conversationLists: cache({ p1: { active: [conversation("c1", { active_run_status: status })] } }),
  });
  const openDetail = (runs = [run("r1", "queued")], approvals = [approval("r1", "approved")], status: string | null = "queued") =>
    detail(conversation("c1", { active_run_status: status }), { runs, approvals });

  it.each<[string, Partial<WorkspaceState>, string | null, boolean]>([
    ["a closed conversation's queued entry advances", listed("queued"), "running", true],
    ["a closed conversation's resolving entry advances", listed("resolving"), "running", true],
    ["a waiting entry stays", listed("waiting_approval"), "waiting_approval", false],
    ["an entry already running changes nothing", listed("running"), "running", false],
    [
      "an open run waiting for a pending approval stays",
      { ...listed("queued"), conversation: openDetail([run("r1", "queued")], [approval("r1", "pending")]) },
      "queued",
      false,
    ],
    [
      "another run of the open conversation still running holds it back",
      { ...listed("queued"), conversation: openDetail([run("r0", "running"), run("r1", "queued")]) },
      "queued",
      false,
    ],
    [
      "an open conversation whose listed status is not progressing holds it back",
      { ...listed("queued"), conversation: openDetail(undefined, undefined, "waiting_approval") },
      "queued",
      false,
    ],
    ["an open queued run with no blockers advances", { ...listed("queued"), conversation: openDetail() }, "running", true],
  ])("ADVANCE_RUN_PROGRESS: %s", (_title, fields, expectedStatus, changes) => {
    const state = followed(fields);
    const next = reduce(state, { type: "ADVANCE_RUN_PROGRESS", conversationId: "c1", runId: "r1" });
    expect(next === state).toBe(!changes);
    expect(next.conversations[0]?.active_run_status).toBe(expectedStatus);
    expect(next.conversationLists.get("p1")?.get("active")?.[0]?.active_run_status).toBe(expectedStatus);
    if (changes && next.conversation) {
      expect(next.conversation.conversation.active_run_status).toBe("running");
      expect(next.conversation.runs.find((entry) => entry.id === "r1")?.status).toBe("running");
    }
  });

  it.each<[string, Partial<WorkspaceState>, WorkspaceAction, object]>([
    [
      "following a run records the conversation and its run",
      {},
      { type: "MARK_CONVERSATION_RUN", conversationId: "c1", active: true, runId: "r1" },
      { running: ["c1"], runs: [["c1", "r1"]], cancelling: [] },
    ],
    [
      "the end of the followed run clears both and its cancel request",
      { runningConversationIds: new Set(["c1"]), activeRunIdsByConversation: new Map([["c1", "r1"]]), cancellingRunIds: new Set(["r1"]) },
      { type: "MARK_CONVERSATION_RUN", conversationId: "c1", active: false, runId: "r1" },
      { running: [], runs: [], cancelling: [] },
    ],
    [
      "the end of a superseded run is ignored",
      { runningConversationIds: new Set(["c1"]), activeRunIdsByConversation: new Map([["c1", "r2"]]), cancellingRunIds: new Set(["r1"]) },
      { type: "MARK_CONVERSATION_RUN", conversationId: "c1", active: false, runId: "r1" },
      { running: ["c1"], runs: [["c1", "r2"]], cancelling: ["r1"] },
    ],
    [
      "an end without a run id always clears the conversation",
      { runningConversationIds: new Set(["c1"]), activeRunIdsByConversation: new Map([["c1", "r2"]]) },
      { type: "MARK_CONVERSATION_RUN", conversationId: "c1", active: false },
      { running: [], runs: [], cancelling: [] },
    ],
    [
      "an active mark without a run id keeps the followed run",
      { activeRunIdsByConversation: new Map([["c1", "r2"]]) },
      { type: "MARK_CONVERSATION_RUN", conversationId: "c1", active: true },
      { running: ["c1"], runs: [["c1", "r2"]], cancelling: [] },
    ],
  ])("MARK_CONVERSATION_RUN: %s", (_title, fields, action, expected) => {
    const next = reduce(stateWith(fields), action);
    expect({
      running: [...next.runningConversationIds],
      runs: [...next.activeRunIdsByConversation],
      cancelling: [...next.cancellingRunIds],
    }).toEqual(expected);
  });

  it("MARK_CONVERSATION_RUN keeps the sets whose membership did not change", () => {
    const state = stateWith({ runningConversationIds: new Set(["c1"]), activeRunIdsByConversation: new Map([["c1", "r1"]]) });
    const next = reduce(state, { type: "MARK_CONVERSATION_RUN", conversationId: "c1", active: true, runId: "r1" });
    expect(next).toBe(state);
  });

  it("SET_CONVERSATION_RUN_STATUS reaches the mirror, every cached list and the open detail", () => {
    const state = stateWith({
      ...listed("running"),
      conversationLists: cache({ p1: { active: [conversation("c1")], archived: [conversation("c2", { lifecycle_state: "archived" })] } }),
      conversation: detail(conversation("c1", { active_run_status: "running" })),
    });
    const next = reduce(state, { type: "SET_CONVERSATION_RUN_STATUS", conversationId: "c1", status: null });
    expect(next.conversations[0]?.active_run_status).toBeNull();
    expect(next.conversation?.conversation.active_run_status).toBeNull();
    expect(next.conversationLists.get("p1")?.get("active")?.[0]?.active_run_status).toBeNull();
    expect(next.conversationLists.get("p1")?.get("archived")).toBe(state.conversationLists.get("p1")?.get("archived"));
  });
});

describe("model catalogs", () => {
  it("UPSERT_MODEL_CAPABILITY creates a catalog with the given base URL when there is none", () => {
    const next = reduce(stateWith(), { type: "UPSERT_MODEL_CAPABILITY", profileId: "mp1", baseUrl: "http://x", capability: capability("m1", 8000) });
    expect(next.catalogs.get("mp1")).toEqual({ base_url: "http://x", models: ["m1"], capabilities: [capability("m1", 8000)] });
  });

  it("UPSERT_MODEL_CAPABILITY moves an existing model's capability to the end and keeps models", () => {
    const catalogs = new Map([["mp1", { base_url: "http://a", models: ["m1", "m2"], capabilities: [capability("m1"), capability("m2")] }]]);
    const next = reduce(stateWith({ catalogs }), {
      type: "UPSERT_MODEL_CAPABILITY",
      profileId: "mp1",
      baseUrl: "http://ignored",
      capability: capability("m1", 32000),
    });
    expect(next.catalogs.get("mp1")).toEqual({
      base_url: "http://a",
      models: ["m1", "m2"],
      capabilities: [capability("m2"), capability("m1", 32000)],
    });
  });
});
