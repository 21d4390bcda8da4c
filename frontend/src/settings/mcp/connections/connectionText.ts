// The words a connection's row shows.
import type { I18nContextValue } from "../../../foundation/i18n/i18nContext";
import type { McpConnection } from "../../../foundation/runtime";

/** Who owns the process: the project it is shared by, or the chat and its project. */
export function connectionOwner(connection: McpConnection, t: I18nContextValue["t"]): string {
  if (connection.reuse_scope === "project") return t("mcp.projectConnectionOwner", { name: connection.project_name });
  return t("mcp.conversationConnectionOwner", {
    title: connection.conversation_title || t("mcp.unknownConversation"),
    project: connection.project_name,
  });
}

/** The state and health, as "Active · Healthy"; an unknown state shows as the runtime names it. */
export function connectionStatus(connection: McpConnection, t: I18nContextValue["t"]): string {
  const key = `mcp.connectionState.${connection.state}` as const;
  const state = ["active", "idle", "draining"].includes(connection.state) ? t(key) : connection.state;
  return `${state} · ${t(connection.healthy ? "mcp.connectionHealthy" : "mcp.connectionUnhealthy")}`;
}
