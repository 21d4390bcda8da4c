// MCP servers: listing, forms and raw configuration, installs and imports, catalogues and connections.
import { bodilessRequest, componentQuery, encodeComponent, formQuery, jsonRequest } from "../requestParts";
import type { RuntimeTransport } from "../transport";

export type McpScope = "global" | "project";
export type McpTransport = "stdio" | "sse" | "streamable_http";
export type McpReuseScope = "project" | "conversation";

export interface McpServer {
  scope: McpScope;
  server_id: string;
  transport: McpTransport;
  source: string;
  command: string;
  args: string[];
  url: string;
  launch_mode: string;
  npm_package: string;
  reuse_scope: McpReuseScope;
  enabled: boolean;
  trusted?: boolean;
  tool_allowlist: string[];
  tool_denylist: string[];
  status: string;
}

export interface McpServerWrite {
  scope: McpScope;
  server_id: string;
  project_id?: string;
  transport: McpTransport;
  command?: string;
  args: string[];
  url?: string;
  env: Record<string, string>;
  headers: Record<string, string>;
  enabled: boolean;
  trusted: boolean;
  reuse_scope: McpReuseScope;
  tool_allowlist: string[];
  tool_denylist: string[];
  replace: boolean;
  replace_env: boolean;
  replace_headers: boolean;
}

export interface McpServerValues {
  env: Record<string, string>;
  headers: Record<string, string>;
}

export interface McpDiscovery {
  status: string;
  discovered_at: string;
  discovery: {
    tools: { name: string; description?: string }[];
    prompts: { name: string; description?: string }[];
    resources: { uri: string; name?: string }[];
  };
}

export interface McpConnection {
  connection_id: string;
  state: "active" | "idle" | "draining";
  healthy: boolean;
  active_runs: number;
  active_calls: number;
  reuse_scope: McpReuseScope;
  project_name: string;
  conversation_title: string;
}

export interface McpNpmGlobalInstall {
  package_name: string;
  command?: string;
  server: McpServerWrite;
}

export interface McpDocumentImport {
  scope: McpScope;
  document: Record<string, unknown>;
  project_id?: string;
}

type ProjectId = string | null | undefined;

export function mcpOperations({ runtimeRequest }: RuntimeTransport) {
  const serverPath = (scope: McpScope, serverId: string) => `/mcp/servers/${scope}/${encodeComponent(serverId)}`;
  const projectQuery = (projectId: ProjectId) => componentQuery([["project_id", projectId]]);
  // Revealing stored secrets needs the write token although it is a read.
  const revealingRead = <T>(path: string, projectId: ProjectId, reveal: boolean): Promise<T> =>
    runtimeRequest<T>(
      `${path}${formQuery([["project_id", projectId], ["reveal_sensitive", reveal ? "true" : null]], true)}`,
      undefined,
      { forceToken: reveal },
    );
  const serverAction = <T>(scope: McpScope, serverId: string, action: string, projectId: ProjectId): Promise<T> =>
    runtimeRequest<T>(`${serverPath(scope, serverId)}/${action}${projectQuery(projectId)}`, bodilessRequest("POST"));

  return {
    availableMcpServers(projectId?: ProjectId): Promise<{ servers: McpServer[] }> {
      return runtimeRequest(`/mcp/servers${projectQuery(projectId)}`);
    },
    mcpServers(projectId?: ProjectId, scope?: McpScope | null): Promise<{ servers: McpServer[] }> {
      return runtimeRequest(`/mcp/servers${formQuery([["project_id", projectId], ["scope", scope]], true)}`);
    },
    mcpServerSettings(scope: McpScope, serverId: string, projectId?: ProjectId, reveal = false): Promise<McpServerValues> {
      return revealingRead(`${serverPath(scope, serverId)}/settings`, projectId, reveal);
    },
    mcpServerConfig(
      scope: McpScope,
      serverId: string,
      projectId?: ProjectId,
      reveal = false,
    ): Promise<{ config: Record<string, unknown> }> {
      return revealingRead(`${serverPath(scope, serverId)}/config`, projectId, reveal);
    },
    openMcpServerConfig(scope: McpScope, serverId: string, projectId?: ProjectId): Promise<unknown> {
      return serverAction(scope, serverId, "open-config", projectId);
    },
    saveMcpServerConfig(
      scope: McpScope,
      serverId: string,
      config: Record<string, unknown>,
      projectId?: ProjectId,
    ): Promise<McpServer> {
      return runtimeRequest(
        `${serverPath(scope, serverId)}/config`,
        jsonRequest("PUT", { project_id: projectId ?? undefined, config }),
      );
    },
    saveMcpServer(server: McpServerWrite): Promise<McpServer> {
      return runtimeRequest("/mcp/servers", jsonRequest("POST", server));
    },
    installMcpNpmGlobal(request: McpNpmGlobalInstall): Promise<McpServer> {
      const command = request.command?.trim();
      return runtimeRequest(
        "/mcp/servers/install-npm-global",
        jsonRequest("POST", {
          package_name: request.package_name.trim(),
          ...(command ? { command } : {}),
          server: request.server,
        }),
      );
    },
    updateMcpServer(scope: McpScope, serverId: string, server: McpServerWrite): Promise<unknown> {
      return runtimeRequest(serverPath(scope, serverId), jsonRequest("PUT", server));
    },
    deleteMcpServer(scope: McpScope, serverId: string, projectId?: ProjectId): Promise<unknown> {
      return runtimeRequest(`${serverPath(scope, serverId)}${projectQuery(projectId)}`, bodilessRequest("DELETE"));
    },
    importMcpServers(request: Record<string, unknown>): Promise<unknown> {
      return runtimeRequest("/mcp/servers/import", jsonRequest("POST", request));
    },
    readMcpImportFile(sourcePath: string): Promise<{ content: string }> {
      return runtimeRequest("/mcp/import-file-content", jsonRequest("POST", { source_path: sourcePath }));
    },
    importMcpDocument(request: McpDocumentImport): Promise<unknown> {
      return runtimeRequest("/mcp/servers/import-document", jsonRequest("POST", request));
    },
    testMcpServer(scope: McpScope, serverId: string, projectId?: ProjectId): Promise<McpDiscovery> {
      return serverAction(scope, serverId, "test", projectId);
    },
    refreshMcpServer(scope: McpScope, serverId: string, projectId?: ProjectId): Promise<McpDiscovery> {
      return serverAction(scope, serverId, "refresh", projectId);
    },
    mcpServerDiscovery(scope: McpScope, serverId: string, projectId?: ProjectId): Promise<McpDiscovery> {
      return runtimeRequest(`${serverPath(scope, serverId)}/discovery${projectQuery(projectId)}`);
    },
    mcpServerConnections(scope: McpScope, serverId: string, projectId?: ProjectId): Promise<McpConnection[]> {
      return runtimeRequest(`${serverPath(scope, serverId)}/connections${projectQuery(projectId)}`);
    },
    closeMcpServerConnection(
      scope: McpScope,
      serverId: string,
      connectionId: string,
      projectId?: ProjectId,
    ): Promise<{ connections: McpConnection[] }> {
      return serverAction(scope, serverId, `connections/${encodeComponent(connectionId)}/close`, projectId);
    },
    closeAllMcpServerConnections(scope: McpScope, serverId: string, projectId?: ProjectId): Promise<{ connections: McpConnection[] }> {
      return serverAction(scope, serverId, "connections/close-all", projectId);
    },
  };
}
