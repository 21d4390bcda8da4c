import { describe, expect, it } from "vitest";
import type { McpServer } from "../../foundation/runtime";
import {
  emptyForm,
  formFromRecord,
  initialMcpPageState,
  type LoadKind,
  type McpPageAction,
  mcpPageReducer,
  type McpPageState,
  selectedRecord,
  shownServers,
  storedValuesLoaded,
} from "./mcpPageState";
import { connection, discovery, server } from "./testing/mcpTesting";

const run = (actions: McpPageAction[], from: McpPageState = initialMcpPageState) => actions.reduce(mcpPageReducer, from);
const fake = server();
const other = server({ server_id: "other" });
const fakeKey = { scope: "global" as const, serverId: "fake" };
const otherKey = { scope: "global" as const, serverId: "other" };
const listed = (...servers: McpServer[]): McpPageAction => ({ type: "listApplied", servers });
const started = (kind: LoadKind, token: number, key = fakeKey): McpPageAction => ({ type: "loadStarted", kind, token, key });
const values = (env: Record<string, string>, token = 1, key = fakeKey, headers: Record<string, string> = {}): McpPageAction => ({
  type: "valuesLoaded",
  token,
  key,
  reply: { env, headers },
  revealed: false,
});

describe("formFromRecord", () => {
  it.each<[string, Partial<McpServer>, Partial<typeof emptyForm>]>([
    ["an empty transport and command", { transport: "" as never, command: "" }, { transport: "stdio", command: "npx", launchMode: "npx" }],
    ["an npx command", { command: "npx", launch_mode: "" }, { command: "npx", launchMode: "npx" }],
    ["an npm global server", { command: "srv", launch_mode: "npm_global", npm_package: "@a/b" }, { launchMode: "npm_global", npmPackage: "@a/b" }],
    ["a custom command", { command: "/bin/srv" }, { command: "/bin/srv", launchMode: "custom" }],
    ["the project reuse scope", { reuse_scope: "project" }, { reuseScope: "project" }],
    ["an unknown reuse scope", { reuse_scope: "other" as never }, { reuseScope: "conversation" }],
    ["absent flags", { enabled: undefined as never, trusted: undefined }, { enabled: true, trusted: true }],
    ["explicit false flags", { enabled: false, trusted: false }, { enabled: false, trusted: false }],
    ["lists", { args: ["-y", "pkg"], tool_allowlist: ["a", "b"], tool_denylist: ["c"] }, { args: "-y\npkg", allowlistText: "a\nb", denylistText: "c" }],
    ["a remote server", { transport: "sse", url: "https://h/sse" }, { transport: "sse", url: "https://h/sse" }],
  ])("fills %s", (_, change, expected) => {
    expect(formFromRecord(server(change))).toMatchObject({ ...expected, envRows: [], headersText: "" });
  });
});

describe("mcpPageReducer", () => {
  it("gives environment rows ids from one growing counter, across resets and loads", () => {
    const state = run([
      listed(fake),
      { type: "select", record: fake },
      started("values", 1),
      values({ A: "1", B: "2" }),
      { type: "addEnvRow" },
      { type: "reset" },
      { type: "addEnvRow" },
    ]);
    expect(state.form.envRows).toEqual([{ id: 4, key: "", value: "" }]);
    expect(state.lastRowId).toBe(4);
  });

  it.each<[string, McpPageAction[], Partial<McpPageState>]>([
    ["an add-view edit marks nothing", [{ type: "field", fields: { command: "x" } }, { type: "addEnvRow" }], { formDirty: false, valuesDirty: false }],
    ["an edit-view field marks the form", [listed(fake), { type: "select", record: fake }, { type: "field", fields: { url: "u" } }], { formDirty: true, valuesDirty: false }],
    ["an edit-view row marks both", [listed(fake), { type: "select", record: fake }, { type: "addEnvRow" }], { formDirty: true, valuesDirty: true }],
    ["headers mark both", [listed(fake), { type: "select", record: fake }, { type: "field", fields: { headersText: "A=1" } }], { formDirty: true, valuesDirty: true }],
    ["a JSON edit marks the JSON", [listed(fake), { type: "select", record: fake }, { type: "jsonText", text: "{}" }], { jsonDirty: true, formDirty: false }],
    ["an applied values reply clears the form", [listed(fake), { type: "select", record: fake }, { type: "addEnvRow" }, started("values", 1), values({})], { formDirty: false, valuesDirty: false }],
  ])("dirty flags: %s", (_, actions, expected) => {
    expect(run(actions)).toMatchObject(expected);
  });

  it.each<[string, "npx" | "npm_global" | "custom", string]>([
    ["npx", "npx", "npx"],
    ["npm global", "npm_global", ""],
    ["custom", "custom", ""],
  ])("choosing the command source %s sets the command", (_, mode, command) => {
    expect(run([{ type: "field", fields: { command: "other" } }, { type: "launchMode", mode }]).form).toMatchObject({ launchMode: mode, command });
  });

  it("drops every reply of a selection's loads once another server is selected", () => {
    const afterOther = run([
      listed(fake, other),
      { type: "select", record: fake },
      ...(["values", "config", "discovery", "connections"] as const).map((kind) => started(kind, 1)),
      { type: "select", record: other },
      values({ SECRET: "x" }),
      { type: "configLoaded", token: 1, key: fakeKey, reply: { config: { command: "fake" } }, revealed: false },
      { type: "discoveryLoaded", token: 1, key: fakeKey, reply: discovery() },
      { type: "connectionsLoaded", token: 1, key: fakeKey, connections: [connection()] },
      { type: "loadFailed", kind: "values", token: 1, key: fakeKey, message: "gone" },
    ]);
    expect(afterOther).toMatchObject({ jsonText: "", discovery: null, connections: [], error: null, memo: { record: other } });
    expect(afterOther.form.envRows).toEqual([]);
    expect(afterOther.memo?.values).toBeUndefined();
  });

  it("drops a reply of an older load of the same server, and its end", () => {
    const state = run([listed(fake), { type: "select", record: fake }, started("values", 1), started("values", 2), values({ OLD: "1" }, 1), { type: "loadEnded", kind: "values", token: 1 }]);
    expect(state.form.envRows).toEqual([]);
    expect(state.valuesLoading).toBe(true);
    expect(run([values({ NEW: "2" }, 2), { type: "loadEnded", kind: "values", token: 2 }], state)).toMatchObject({
      valuesLoading: false,
      form: { envRows: [{ key: "NEW", value: "2" }] },
    });
  });

  it.each<[string, McpPageAction[], boolean]>([
    ["in the add view", [listed(fake)], true],
    ["after a selection, before its values", [listed(fake), { type: "select", record: fake }, started("values", 1)], false],
    ["after a failed values load", [listed(fake), { type: "select", record: fake }, started("values", 1), { type: "loadFailed", kind: "values", token: 1, key: fakeKey, message: "Failed to fetch" }], false],
    ["once the values are applied", [listed(fake), { type: "select", record: fake }, started("values", 1), values({})], true],
    ["after a re-selection, before its values", [listed(fake), { type: "select", record: fake }, started("values", 1), values({}), { type: "reselect", record: fake }], false],
  ])("a form save may be sent %s: %s", (_, actions, expected) => {
    expect(storedValuesLoaded(run(actions))).toBe(expected);
  });

  it("shows a failed values load of the selected server in the error line", () => {
    expect(run([listed(fake), { type: "select", record: fake }, started("values", 1), { type: "loadFailed", kind: "values", token: 1, key: fakeKey, message: "Failed to fetch" }]).error).toBe("Failed to fetch");
  });

  it("resets to the add view when a list reply no longer holds the selected server", () => {
    const selected = run([listed(fake, other), { type: "select", record: fake }, started("values", 1), values({ TOKEN: "***" }), { type: "field", fields: { url: "x" } }]);
    const state = run([listed(other)], selected);
    expect(state).toMatchObject({ selection: null, memo: null, form: emptyForm, jsonText: "", discovery: null, connections: [], addSource: "manual" });
    expect(selectedRecord(state)).toBeNull();
    expect(run([listed(fake)], selected).selection).toEqual(fakeKey);
  });

  it("a list reply of the other scope's server keeps a selection of the same id in this scope", () => {
    const projectFake = server({ scope: "project" });
    const state = run([listed(fake, projectFake), { type: "select", record: fake }, listed(projectFake)]);
    expect(state.selection).toBeNull();
  });

  it("switching the edit tab with unsaved changes restores the stored values and keeps the catalog", () => {
    const shown = discovery({ status: "stale" });
    const state = run([
      listed(fake),
      { type: "select", record: fake },
      started("values", 1),
      { type: "valuesLoaded", token: 1, key: fakeKey, reply: { env: { TOKEN: "s3cret" }, headers: {} }, revealed: true },
      started("config", 1),
      { type: "configLoaded", token: 1, key: fakeKey, reply: { config: { command: "/bin/fake" } }, revealed: false },
      { type: "probed", key: fakeKey, reply: shown, persisted: false },
      { type: "field", fields: { command: "changed" } },
      { type: "envRow", id: 1, change: { value: "typed" } },
      { type: "jsonText", text: "{" },
      { type: "error", message: "old" },
      { type: "editTabChosen", tab: "json" },
    ]);
    expect(state).toMatchObject({
      editTab: "json",
      error: null,
      formDirty: false,
      valuesDirty: false,
      jsonDirty: false,
      valuesRevealed: true,
      jsonText: '{\n  "command": "/bin/fake"\n}',
      discovery: { reply: shown, persisted: false },
    });
    expect(state.form).toMatchObject({ command: "/bin/fake", envRows: [{ key: "TOKEN", value: "s3cret" }] });
  });

  it("switching the edit tab without changes keeps everything", () => {
    const before = run([listed(fake), { type: "select", record: fake }, started("values", 1), values({ A: "1" })]);
    const after = mcpPageReducer(before, { type: "editTabChosen", tab: "catalog" });
    expect(after).toEqual({ ...before, editTab: "catalog" });
  });

  it.each<[string, boolean, McpPageState["scope"]]>([
    ["the project tab without a project does nothing", false, "global"],
    ["the project tab with a project resets to the add view", true, "project"],
  ])("%s", (_, hasProject, scope) => {
    const selected = run([listed(fake), { type: "select", record: fake }, { type: "addSourceChosen", source: "import" }]);
    const state = run([{ type: "scopeChosen", scope: "project", hasProject }], selected);
    expect(state.scope).toBe(scope);
    expect(state.selection === null).toBe(hasProject);
  });

  it("shows only the scope tab's servers", () => {
    const state = run([listed(fake, server({ scope: "project", server_id: "p" })), { type: "scopeChosen", scope: "project", hasProject: true }]);
    expect(shownServers(state).map((entry) => entry.server_id)).toEqual(["p"]);
  });

  it.each<[string, string, boolean]>([
    ["a missing catalog shows none", "missing", false],
    ["a stale catalog is shown", "stale", true],
  ])("discovery: %s", (_, status, shown) => {
    const state = run([listed(fake), { type: "select", record: fake }, started("discovery", 3), { type: "discoveryLoaded", token: 3, key: fakeKey, reply: discovery({ status }) }]);
    expect(state.discovery !== null).toBe(shown);
  });

  it("applies a close's list only while the same server is selected", () => {
    const list = [connection({ state: "draining" })];
    expect(run([listed(fake), { type: "select", record: fake }, { type: "connectionsReplaced", key: fakeKey, connections: list }]).connections).toEqual(list);
    expect(run([listed(fake, other), { type: "select", record: fake }, { type: "connectionsReplaced", key: otherKey, connections: list }]).connections).toEqual([]);
  });
});
