// Which MCP servers the composer offers, and the references the session keeps for them.
import type { McpServer } from "../../../foundation/runtime";

/** Only servers that can take part in a run right now. */
export function offeredMcpServers(servers: readonly McpServer[]): McpServer[] {
  return servers.filter((server) => server.status === "ready" && server.enabled === true && server.trusted === true);
}

export const mcpReference = (server: Pick<McpServer, "scope" | "server_id">) => `mcp:${server.scope}:${server.server_id}`;

/** Removes the reference when present, else appends it. */
export function toggleReference(references: readonly string[], reference: string): string[] {
  return references.includes(reference) ? references.filter((entry) => entry !== reference) : [...references, reference];
}
