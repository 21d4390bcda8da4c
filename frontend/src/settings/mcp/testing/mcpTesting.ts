// Records for the MCP page's tests.
import type { McpConnection, McpDiscovery, McpServer } from "../../../foundation/runtime";

export const server = (change: Partial<McpServer> = {}): McpServer => ({
  scope: "global",
  server_id: "fake",
  transport: "stdio",
  source: "manual",
  command: "/bin/fake",
  args: [],
  url: "",
  launch_mode: "custom",
  npm_package: "",
  reuse_scope: "conversation",
  enabled: true,
  trusted: true,
  tool_allowlist: [],
  tool_denylist: [],
  status: "ready",
  ...change,
});

export const discovery = (change: Partial<McpDiscovery> = {}): McpDiscovery => ({
  status: "ready",
  discovered_at: "",
  discovery: {
    tools: [{ name: "greeting", description: "Says hello" }, { name: "folder" }],
    prompts: [{ name: "summarise" }],
    resources: [],
  },
  ...change,
});

export const connection = (change: Partial<McpConnection> = {}): McpConnection => ({
  connection_id: "c1",
  state: "active",
  healthy: true,
  active_runs: 1,
  active_calls: 0,
  reuse_scope: "project",
  project_name: "Atlas",
  conversation_title: "",
  ...change,
});
