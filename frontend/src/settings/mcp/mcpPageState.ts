// The MCP servers page's state as one reducer: the list, the selection with its loads, the server form,
// the JSON editor, the import form, the catalog and the connections.
import type { McpConnection, McpDiscovery, McpReuseScope, McpScope, McpServer, McpServerValues, McpTransport } from "../../foundation/runtime";

export type LaunchMode = "npm_global" | "npx" | "custom";
export type AddSource = "manual" | "import";
export type EditTab = "form" | "json" | "catalog";
export type LoadKind = "values" | "config" | "discovery" | "connections";

export interface EnvRow {
  id: number;
  key: string;
  value: string;
}

export interface McpFormFields {
  serverId: string;
  transport: McpTransport;
  command: string;
  args: string;
  launchMode: LaunchMode;
  reuseScope: McpReuseScope;
  npmPackage: string;
  url: string;
  envRows: EnvRow[];
  headersText: string;
  enabled: boolean;
  trusted: boolean;
  allowlistText: string;
  denylistText: string;
}

export interface ServerKey {
  scope: McpScope;
  serverId: string;
}

export interface RevealedReply<T> {
  reply: T;
  revealed: boolean;
}

export interface McpMemo {
  record: McpServer;
  values?: RevealedReply<McpServerValues>;
  config?: RevealedReply<{ config: Record<string, unknown> }>;
}

/** The catalog shown: a test result (persisted false), a refresh result (true) or a loaded catalog (absent). */
export interface ShownDiscovery {
  reply: McpDiscovery;
  persisted?: boolean;
}

export interface McpPageState {
  scope: McpScope;
  serverList: McpServer[] | null;
  listLoading: boolean;
  selection: ServerKey | null;
  memo: McpMemo | null;
  addSource: AddSource;
  editTab: EditTab;
  error: string | null;
  saving: boolean;
  form: McpFormFields;
  /** The last id given to an environment row; ids only grow, whatever form they belong to. */
  lastRowId: number;
  valuesRevealed: boolean;
  valuesLoading: boolean;
  valuesDirty: boolean;
  formDirty: boolean;
  jsonText: string;
  jsonRevealed: boolean;
  jsonDirty: boolean;
  configLoading: boolean;
  jsonSaving: boolean;
  openingConfig: boolean;
  importPath: string;
  importText: string;
  discovery: ShownDiscovery | null;
  probing: boolean;
  connections: McpConnection[];
  connectionsLoading: boolean;
  closingConnectionId: string | null;
  closingAll: boolean;
  /** The token of the latest load of each kind; a reply or end with another token is stale. */
  loadTokens: Record<LoadKind, number>;
}

export const emptyForm: McpFormFields = {
  serverId: "",
  transport: "stdio",
  command: "npx",
  args: "",
  launchMode: "npx",
  reuseScope: "conversation",
  npmPackage: "",
  url: "",
  envRows: [],
  headersText: "",
  enabled: true,
  trusted: true,
  allowlistText: "",
  denylistText: "",
};

const noLoads: Record<LoadKind, number> = { values: 0, config: 0, discovery: 0, connections: 0 };

export const initialMcpPageState: McpPageState = {
  scope: "global",
  serverList: null,
  listLoading: true,
  selection: null,
  memo: null,
  addSource: "manual",
  editTab: "form",
  error: null,
  saving: false,
  form: emptyForm,
  lastRowId: 0,
  valuesRevealed: false,
  valuesLoading: false,
  valuesDirty: false,
  formDirty: false,
  jsonText: "",
  jsonRevealed: false,
  jsonDirty: false,
  configLoading: false,
  jsonSaving: false,
  openingConfig: false,
  importPath: "",
  importText: "",
  discovery: null,
  probing: false,
  connections: [],
  connectionsLoading: false,
  closingConnectionId: null,
  closingAll: false,
  loadTokens: noLoads,
};

/** The form's fields for a stored server; environment and headers wait for the values load. */
export function formFromRecord(record: McpServer): McpFormFields {
  const command = record.command || "npx";
  const launchMode: LaunchMode = record.launch_mode === "npm_global" ? "npm_global" : command === "npx" ? "npx" : "custom";
  return {
    serverId: record.server_id,
    transport: record.transport || "stdio",
    command,
    args: (record.args ?? []).join("\n"),
    launchMode,
    reuseScope: record.reuse_scope === "project" ? "project" : "conversation",
    npmPackage: record.npm_package || "",
    url: record.url || "",
    envRows: [],
    headersText: "",
    enabled: record.enabled ?? true,
    trusted: record.trusted ?? true,
    allowlistText: (record.tool_allowlist ?? []).join("\n"),
    denylistText: (record.tool_denylist ?? []).join("\n"),
  };
}

export const keyOf = (record: McpServer): ServerKey => ({ scope: record.scope, serverId: record.server_id });
export const sameKey = (a: ServerKey | null, b: ServerKey | null) => a !== null && b !== null && a.scope === b.scope && a.serverId === b.serverId;
const memoKey = (state: McpPageState) => (state.memo ? keyOf(state.memo.record) : null);

/** The servers of the scope tab. */
export const shownServers = (state: McpPageState) => (state.serverList ?? []).filter((server) => server.scope === state.scope);

/** The selected server as the list holds it, either scope. */
export function selectedRecord(state: McpPageState): McpServer | null {
  const { selection } = state;
  if (!selection) return null;
  return state.serverList?.find((server) => sameKey(keyOf(server), selection)) ?? null;
}

/**
 * Whether a save of the form may be sent: a selected server's environment and headers must have been
 * loaded since it was selected, else the save would replace the stored values with empty ones.
 */
export const storedValuesLoaded = (state: McpPageState) => state.selection === null || state.memo?.values !== undefined;

const formText = (form: McpFormFields) => JSON.stringify({ ...form, envRows: form.envRows.map((row) => [row.key, row.value]) });

/**
 * Whether the page holds edits that a new selection, a reset or a discarding tab switch would drop: the
 * selected server's form or JSON changes, or in the add view a filled server form or import text.
 */
export function hasUnsavedEdits(state: McpPageState): boolean {
  if (state.selection !== null) return state.formDirty || state.jsonDirty;
  return formText(state.form) !== formText(emptyForm) || state.importText.trim() !== "";
}

export type McpPageAction =
  | { type: "listStarted" }
  | { type: "listApplied"; servers: McpServer[] }
  | { type: "listEnded" }
  | { type: "reset"; source?: AddSource }
  | { type: "scopeChosen"; scope: McpScope; hasProject: boolean }
  | { type: "projectChanged" }
  | { type: "select"; record: McpServer }
  | { type: "reselect"; record: McpServer }
  | { type: "editTabChosen"; tab: EditTab }
  | { type: "addSourceChosen"; source: AddSource }
  | { type: "field"; fields: Partial<Omit<McpFormFields, "envRows" | "launchMode">> }
  | { type: "launchMode"; mode: LaunchMode }
  | { type: "addEnvRow" }
  | { type: "removeEnvRow"; id: number }
  | { type: "envRow"; id: number; change: Partial<Pick<EnvRow, "key" | "value">> }
  | { type: "jsonText"; text: string }
  | { type: "importPath"; path: string }
  | { type: "importText"; text: string }
  | { type: "error"; message: string | null }
  | { type: "busy"; flag: "saving" | "jsonSaving" | "openingConfig" | "probing" | "closingAll"; on: boolean }
  | { type: "closingConnection"; id: string | null }
  | { type: "loadStarted"; kind: LoadKind; token: number; key: ServerKey }
  | { type: "loadFailed"; kind: LoadKind; token: number; key: ServerKey; message: string }
  | { type: "loadEnded"; kind: LoadKind; token: number }
  | { type: "valuesLoaded"; token: number; key: ServerKey; reply: McpServerValues; revealed: boolean }
  | { type: "configLoaded"; token: number; key: ServerKey; reply: { config: Record<string, unknown> }; revealed: boolean }
  | { type: "discoveryLoaded"; token: number; key: ServerKey; reply: McpDiscovery }
  | { type: "connectionsLoaded"; token: number; key: ServerKey; connections: McpConnection[] }
  | { type: "probed"; key: ServerKey; reply: McpDiscovery; persisted: boolean }
  | { type: "connectionsReplaced"; key: ServerKey; connections: McpConnection[] };

const loadingFlag = { values: "valuesLoading", config: "configLoading", discovery: null, connections: "connectionsLoading" } as const;

/** The form, JSON, import and catalog emptied, as both a reset and a fill from a record leave them. */
function withForm(state: McpPageState, form: McpFormFields): McpPageState {
  return {
    ...state,
    form,
    valuesRevealed: false,
    valuesDirty: false,
    formDirty: false,
    jsonText: "",
    jsonRevealed: false,
    jsonDirty: false,
    importPath: "",
    importText: "",
    discovery: null,
    connections: [],
  };
}

function resetToAdd(state: McpPageState, source: AddSource): McpPageState {
  return {
    ...withForm(state, emptyForm),
    memo: null,
    selection: null,
    editTab: "form",
    addSource: source,
    error: null,
    valuesLoading: false,
    configLoading: false,
    connectionsLoading: false,
    closingConnectionId: null,
    closingAll: false,
    probing: false,
    loadTokens: noLoads,
  };
}

function rowsOf(state: McpPageState, map: Record<string, string>): { rows: EnvRow[]; lastRowId: number } {
  let lastRowId = state.lastRowId;
  const rows = Object.entries(map).map(([key, value]) => ({ id: ++lastRowId, key, value }));
  return { rows, lastRowId };
}

function applyValues(state: McpPageState, values: RevealedReply<McpServerValues>): McpPageState {
  const { rows, lastRowId } = rowsOf(state, values.reply.env ?? {});
  const headersText = Object.entries(values.reply.headers ?? {})
    .map(([key, value]) => `${key}=${value}`)
    .join("\n");
  return {
    ...state,
    form: { ...state.form, envRows: rows, headersText },
    lastRowId,
    valuesRevealed: values.revealed,
    valuesDirty: false,
    formDirty: false,
  };
}

function applyConfig(state: McpPageState, config: RevealedReply<{ config: Record<string, unknown> }>): McpPageState {
  return { ...state, jsonText: JSON.stringify(config.reply.config, null, 2), jsonRevealed: config.revealed, jsonDirty: false };
}

/** A reply of a load is applied only while it is the latest of its kind for the server in the memo. */
const current = (state: McpPageState, kind: LoadKind, token: number, key: ServerKey) =>
  state.loadTokens[kind] === token && sameKey(memoKey(state), key);

/** In the edit view a change marks the form dirty, and one of the stored values the values too. */
function edited(state: McpPageState, form: McpFormFields, values: boolean): McpPageState {
  if (state.selection === null) return { ...state, form };
  return { ...state, form, formDirty: true, valuesDirty: state.valuesDirty || values };
}

export function mcpPageReducer(state: McpPageState, action: McpPageAction): McpPageState {
  switch (action.type) {
    case "listStarted":
      return { ...state, listLoading: true, error: null };
    case "listApplied": {
      const next = { ...state, serverList: action.servers };
      // A selection the list no longer holds would turn the add view's next save into a replacement.
      if (state.selection && !action.servers.some((server) => sameKey(keyOf(server), state.selection))) {
        return resetToAdd(next, "manual");
      }
      return next;
    }
    case "listEnded":
      return { ...state, listLoading: false };
    case "reset":
      return resetToAdd(state, action.source ?? "manual");
    case "scopeChosen":
      if (action.scope === "project" && !action.hasProject) return state;
      return resetToAdd({ ...state, scope: action.scope }, "manual");
    case "projectChanged":
      return resetToAdd({ ...state, serverList: null }, "manual");
    case "select":
      return {
        ...withForm(state, formFromRecord(action.record)),
        memo: { record: action.record },
        selection: keyOf(action.record),
        editTab: "form",
        error: null,
      };
    case "reselect":
      return { ...withForm(state, formFromRecord(action.record)), memo: { record: action.record }, selection: keyOf(action.record) };
    case "editTabChosen": {
      if (action.tab === state.editTab) return state;
      let next = state;
      if ((state.formDirty || state.jsonDirty) && state.memo && state.selection) {
        const { memo } = state;
        next = { ...withForm(state, formFromRecord(memo.record)), discovery: state.discovery, connections: state.connections };
        if (memo.values) next = applyValues(next, memo.values);
        if (memo.config) next = applyConfig(next, memo.config);
      }
      return { ...next, error: null, editTab: action.tab };
    }
    case "addSourceChosen":
      return { ...state, addSource: action.source };
    case "field": {
      const values = "headersText" in action.fields;
      return edited(state, { ...state.form, ...action.fields }, values);
    }
    case "launchMode":
      return edited(state, { ...state.form, launchMode: action.mode, command: action.mode === "npx" ? "npx" : "" }, false);
    case "addEnvRow": {
      const id = state.lastRowId + 1;
      return { ...edited(state, { ...state.form, envRows: [...state.form.envRows, { id, key: "", value: "" }] }, true), lastRowId: id };
    }
    case "removeEnvRow":
      return edited(state, { ...state.form, envRows: state.form.envRows.filter((row) => row.id !== action.id) }, true);
    case "envRow":
      return edited(
        state,
        { ...state.form, envRows: state.form.envRows.map((row) => (row.id === action.id ? { ...row, ...action.change } : row)) },
        true,
      );
    case "jsonText":
      return { ...state, jsonText: action.text, jsonDirty: true };
    case "importPath":
      return { ...state, importPath: action.path };
    case "importText":
      return { ...state, importText: action.text };
    case "error":
      return { ...state, error: action.message };
    case "busy":
      return { ...state, [action.flag]: action.on };
    case "closingConnection":
      return { ...state, closingConnectionId: action.id };
    case "loadStarted": {
      const flag = loadingFlag[action.kind];
      const next = { ...state, loadTokens: { ...state.loadTokens, [action.kind]: action.token } };
      return flag ? { ...next, [flag]: true } : next;
    }
    case "loadFailed":
      return current(state, action.kind, action.token, action.key) ? { ...state, error: action.message } : state;
    case "loadEnded": {
      const flag = loadingFlag[action.kind];
      return flag && state.loadTokens[action.kind] === action.token ? { ...state, [flag]: false } : state;
    }
    case "valuesLoaded": {
      if (!current(state, "values", action.token, action.key) || !state.memo) return state;
      const values = { reply: action.reply, revealed: action.revealed };
      return { ...applyValues(state, values), memo: { ...state.memo, values } };
    }
    case "configLoaded": {
      if (!current(state, "config", action.token, action.key) || !state.memo) return state;
      const config = { reply: action.reply, revealed: action.revealed };
      return { ...applyConfig(state, config), memo: { ...state.memo, config } };
    }
    case "discoveryLoaded":
      if (!current(state, "discovery", action.token, action.key)) return state;
      return { ...state, discovery: action.reply.status === "missing" ? null : { reply: action.reply } };
    case "connectionsLoaded":
      return current(state, "connections", action.token, action.key) ? { ...state, connections: action.connections } : state;
    case "probed":
      return sameKey(memoKey(state), action.key) ? { ...state, discovery: { reply: action.reply, persisted: action.persisted } } : state;
    case "connectionsReplaced":
      return sameKey(memoKey(state), action.key) ? { ...state, connections: action.connections } : state;
  }
}
