// The MCP servers page's work: the list, the selection's four loads, saves, imports, deletes, tests and
// connection closes, each dispatching into the page reducer.
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { useI18n } from "../../foundation/i18n/useI18n";
import { type McpScope, type McpServer, type Project, RuntimeClient } from "../../foundation/runtime";
import { useUnsavedEdits } from "../frame/unsavedEdits";
import {
  type EditTab,
  hasUnsavedEdits,
  initialMcpPageState,
  keyOf,
  type LoadKind,
  mcpPageReducer,
  type McpPageState,
  selectedRecord,
  type ServerKey,
  storedValuesLoaded,
} from "./mcpPageState";
import { buildNpmInstall, buildServerWrite, importDocument, installsNpmGlobal, jsonSaveEntry } from "./serverWrite/builders";
import { McpInputError } from "./serverWrite/conversions";

export type McpPage = ReturnType<typeof useMcpPage>;

export function useMcpPage(project: Project | null) {
  const { t } = useI18n();
  const [state, dispatch] = useReducer(mcpPageReducer, initialMcpPageState);
  const mayDiscard = useUnsavedEdits(hasUnsavedEdits(state));
  // Async work reads the state of the moment and the language of the moment.
  const latest = useRef(state);
  const translate = useRef(t);
  useLayoutEffect(() => {
    latest.current = state;
    translate.current = t;
  });
  const projectId = project?.id ?? null;
  const projectRef = useRef(projectId);
  projectRef.current = projectId;
  const mounted = useRef(true);
  const lastList = useRef(0);
  const lastLoad = useRef(0);

  const failure = useCallback((error: unknown) => {
    const message =
      error instanceof McpInputError ? translate.current(error.key, error.params) : errorMessage(error);
    if (mounted.current) dispatch({ type: "error", message });
  }, []);
  const pid = (scope: string) => (scope === "project" ? projectRef.current : null);

  const loadList = useCallback(async () => {
    const request = ++lastList.current;
    dispatch({ type: "listStarted" });
    try {
      const reply = await RuntimeClient.mcpServers(projectRef.current);
      if (mounted.current && request === lastList.current) dispatch({ type: "listApplied", servers: reply.servers });
    } catch (error) {
      if (request === lastList.current) failure(error);
    } finally {
      if (mounted.current && request === lastList.current) dispatch({ type: "listEnded" });
    }
  }, [failure]);

  /** One load of a selected server, dropped by the reducer when another load or server came since. */
  const load = useCallback(async <T>(kind: LoadKind, key: ServerKey, request: () => Promise<T>, apply: (token: number, reply: T) => void) => {
    const token = ++lastLoad.current;
    dispatch({ type: "loadStarted", kind, token, key });
    try {
      const reply = await request();
      if (mounted.current) apply(token, reply);
    } catch (error) {
      if (mounted.current) {
        const message = errorMessage(error);
        dispatch({ type: "loadFailed", kind, token, key, message });
      }
    } finally {
      if (mounted.current) dispatch({ type: "loadEnded", kind, token });
    }
  }, []);

  const loadValues = useCallback(
    (record: McpServer, reveal: boolean) => {
      const key = keyOf(record);
      return load("values", key, () => RuntimeClient.mcpServerSettings(key.scope, key.serverId, pid(key.scope), reveal), (token, reply) =>
        dispatch({ type: "valuesLoaded", token, key, reply, revealed: reveal }),
      );
    },
    [load],
  );
  const loadConfig = useCallback(
    (record: McpServer, reveal: boolean) => {
      const key = keyOf(record);
      return load("config", key, () => RuntimeClient.mcpServerConfig(key.scope, key.serverId, pid(key.scope), reveal), (token, reply) =>
        dispatch({ type: "configLoaded", token, key, reply, revealed: reveal }),
      );
    },
    [load],
  );
  const loadConnections = useCallback(
    (record: McpServer) => {
      const key = keyOf(record);
      // Remote servers have no processes of their own to list.
      if (record.transport !== "stdio") {
        dispatch({ type: "connectionsReplaced", key, connections: [] });
        return Promise.resolve();
      }
      return load("connections", key, () => RuntimeClient.mcpServerConnections(key.scope, key.serverId, pid(key.scope)), (token, connections) =>
        dispatch({ type: "connectionsLoaded", token, key, connections }),
      );
    },
    [load],
  );

  const loadSelection = useCallback(
    (record: McpServer) => {
      const key = keyOf(record);
      return Promise.all([
        loadValues(record, false),
        loadConfig(record, false),
        load("discovery", key, () => RuntimeClient.mcpServerDiscovery(key.scope, key.serverId, pid(key.scope)), (token, reply) =>
          dispatch({ type: "discoveryLoaded", token, key, reply }),
        ),
        loadConnections(record),
      ]);
    },
    [load, loadValues, loadConfig, loadConnections],
  );

  useEffect(() => {
    mounted.current = true;
    dispatch({ type: "projectChanged" });
    void loadList();
    return () => {
      mounted.current = false;
    };
  }, [projectId, loadList]);

  const select = useCallback(
    (record: McpServer) => {
      if (!mayDiscard()) return;
      dispatch({ type: "select", record });
      void loadSelection(record);
    },
    [loadSelection, mayDiscard],
  );

  // The add button and the scope tabs reset to the add view, whatever it held.
  const reset = useCallback(() => {
    if (mayDiscard()) dispatch({ type: "reset" });
  }, [mayDiscard]);
  const chooseScope = useCallback(
    (scope: McpScope) => {
      const current = latest.current;
      if (scope === current.scope || (scope === "project" && projectRef.current === null) || !mayDiscard()) return;
      dispatch({ type: "scopeChosen", scope, hasProject: projectRef.current !== null });
    },
    [mayDiscard],
  );
  // Another edit tab drops the selected server's unsaved changes.
  const chooseEditTab = useCallback(
    (tab: EditTab) => {
      const current = latest.current;
      if (tab === current.editTab || (current.selection !== null && !mayDiscard())) return;
      dispatch({ type: "editTabChosen", tab });
    },
    [mayDiscard],
  );

  const reselect = useCallback(
    async (record: McpServer) => {
      dispatch({ type: "reselect", record });
      await loadList();
      await loadSelection(record);
    },
    [loadList, loadSelection],
  );

  const selected = selectedRecord(state);

  const saveForm = useCallback(async () => {
    const current = latest.current;
    const editing = current.selection !== null;
    if (current.saving || (editing && (!storedValuesLoaded(current) || current.valuesLoading || current.configLoading || current.jsonDirty))) return;
    dispatch({ type: "busy", flag: "saving", on: true });
    dispatch({ type: "error", message: null });
    try {
      const write = buildServerWrite(current.form, { scope: current.scope, projectId: projectRef.current, editing });
      const saved = installsNpmGlobal(current.form, editing)
        ? await RuntimeClient.installMcpNpmGlobal(buildNpmInstall(current.form, write))
        : await RuntimeClient.saveMcpServer(write);
      await reselect(saved);
    } catch (error) {
      failure(error);
    } finally {
      if (mounted.current) dispatch({ type: "busy", flag: "saving", on: false });
    }
  }, [failure, reselect]);

  const saveJson = useCallback(async () => {
    const current = latest.current;
    const record = selectedRecord(current);
    if (!record || !current.jsonDirty || current.formDirty || current.jsonSaving) return;
    try {
      const config = jsonSaveEntry(current.jsonText, record.server_id);
      dispatch({ type: "busy", flag: "jsonSaving", on: true });
      dispatch({ type: "error", message: null });
      const saved = await RuntimeClient.saveMcpServerConfig(record.scope, record.server_id, config, pid(record.scope));
      await reselect(saved);
    } catch (error) {
      failure(error);
    } finally {
      if (mounted.current) dispatch({ type: "busy", flag: "jsonSaving", on: false });
    }
  }, [failure, reselect]);

  const revealValues = useCallback(() => {
    const current = latest.current;
    const record = selectedRecord(current);
    if (!record || current.formDirty) return;
    dispatch({ type: "error", message: null });
    void loadValues(record, !current.valuesRevealed);
  }, [loadValues]);

  const revealJson = useCallback(() => {
    const current = latest.current;
    const record = selectedRecord(current);
    if (!record || current.jsonDirty || current.formDirty) return;
    dispatch({ type: "error", message: null });
    void loadConfig(record, !current.jsonRevealed);
  }, [loadConfig]);

  const remove = useCallback(async (record: McpServer) => {
    dispatch({ type: "busy", flag: "saving", on: true });
    dispatch({ type: "error", message: null });
    try {
      await RuntimeClient.deleteMcpServer(record.scope, record.server_id, pid(record.scope));
      dispatch({ type: "reset" });
      await loadList();
    } catch (error) {
      failure(error);
    } finally {
      if (mounted.current) dispatch({ type: "busy", flag: "saving", on: false });
    }
  }, [failure, loadList]);

  const openConfig = useCallback(async () => {
    const current = latest.current;
    const record = selectedRecord(current);
    if (!record || current.formDirty || current.jsonDirty) return;
    dispatch({ type: "busy", flag: "openingConfig", on: true });
    dispatch({ type: "error", message: null });
    try {
      await RuntimeClient.openMcpServerConfig(record.scope, record.server_id, pid(record.scope));
    } catch (error) {
      failure(error);
    } finally {
      if (mounted.current) dispatch({ type: "busy", flag: "openingConfig", on: false });
    }
  }, [failure]);

  const importServers = useCallback(async () => {
    const current = latest.current;
    if (current.saving || current.importText.trim() === "") return;
    try {
      const document = importDocument(current.importText);
      dispatch({ type: "busy", flag: "saving", on: true });
      dispatch({ type: "error", message: null });
      const projectTab = current.scope === "project" && projectRef.current;
      await RuntimeClient.importMcpDocument({ scope: current.scope, document, ...(projectTab ? { project_id: projectRef.current! } : {}) });
      dispatch({ type: "importPath", path: "" });
      dispatch({ type: "importText", text: "" });
      await loadList();
    } catch (error) {
      failure(error);
    } finally {
      if (mounted.current) dispatch({ type: "busy", flag: "saving", on: false });
    }
  }, [failure, loadList]);

  const readImportFile = useCallback(
    async (path: string) => {
      try {
        const reply = await RuntimeClient.readMcpImportFile(path);
        if (mounted.current) dispatch({ type: "importText", text: reply.content });
      } catch (error) {
        failure(error);
      }
    },
    [failure],
  );

  const chooseImportFile = useCallback(async () => {
    dispatch({ type: "error", message: null });
    try {
      const path = await RuntimeClient.chooseMcpFile();
      if (!path || !mounted.current) return;
      dispatch({ type: "importPath", path });
      await readImportFile(path);
    } catch (error) {
      failure(error);
    }
  }, [failure, readImportFile]);

  const loadImportFile = useCallback(() => {
    const path = latest.current.importPath.trim();
    if (path === "") return;
    dispatch({ type: "error", message: null });
    void readImportFile(path);
  }, [readImportFile]);

  const probe = useCallback(
    async (persisted: boolean) => {
      const current = latest.current;
      const record = selectedRecord(current);
      if (!record || current.probing || record.status !== "ready") return;
      const key = keyOf(record);
      dispatch({ type: "busy", flag: "probing", on: true });
      dispatch({ type: "error", message: null });
      try {
        const run = persisted ? RuntimeClient.refreshMcpServer : RuntimeClient.testMcpServer;
        const reply = await run(key.scope, key.serverId, pid(key.scope));
        if (mounted.current) dispatch({ type: "probed", key, reply, persisted });
      } catch (error) {
        failure(error);
      } finally {
        if (mounted.current) dispatch({ type: "busy", flag: "probing", on: false });
      }
    },
    [failure],
  );

  const refreshConnections = useCallback(() => {
    const record = selectedRecord(latest.current);
    if (record) void loadConnections(record);
  }, [loadConnections]);

  const closeConnections = useCallback(
    async (connectionId: string | null) => {
      const current = latest.current;
      const record = selectedRecord(current);
      if (!record || record.transport !== "stdio" || current.closingAll || current.closingConnectionId !== null) return;
      if (connectionId === null && current.connections.length === 0) return;
      const key = keyOf(record);
      if (connectionId === null) dispatch({ type: "busy", flag: "closingAll", on: true });
      else dispatch({ type: "closingConnection", id: connectionId });
      dispatch({ type: "error", message: null });
      try {
        const reply =
          connectionId === null
            ? await RuntimeClient.closeAllMcpServerConnections(key.scope, key.serverId, pid(key.scope))
            : await RuntimeClient.closeMcpServerConnection(key.scope, key.serverId, connectionId, pid(key.scope));
        if (mounted.current) dispatch({ type: "connectionsReplaced", key, connections: reply.connections });
      } catch (error) {
        failure(error);
        if (mounted.current) void loadConnections(record);
      } finally {
        if (mounted.current) {
          if (connectionId === null) dispatch({ type: "busy", flag: "closingAll", on: false });
          else dispatch({ type: "closingConnection", id: null });
        }
      }
    },
    [failure, loadConnections],
  );

  const actions = useMemo(
    () => ({
      dispatch,
      loadList,
      select,
      reset,
      chooseScope,
      chooseEditTab,
      saveForm,
      saveJson,
      revealValues,
      revealJson,
      remove,
      openConfig,
      importServers,
      chooseImportFile,
      loadImportFile,
      test: () => void probe(false),
      refreshCatalog: () => void probe(true),
      refreshConnections,
      closeConnection: (id: string) => void closeConnections(id),
      closeAll: () => void closeConnections(null),
    }),
    [loadList, select, reset, chooseScope, chooseEditTab, saveForm, saveJson, revealValues, revealJson, remove, openConfig, importServers, chooseImportFile, loadImportFile, probe, refreshConnections, closeConnections],
  );

  return { state, selected, actions } satisfies { state: McpPageState; selected: McpServer | null; actions: unknown };
}
