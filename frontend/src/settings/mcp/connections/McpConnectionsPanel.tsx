import { RefreshCw, X } from "lucide-react";
import { Button } from "../../../foundation/controls/Button";
import { IconButton } from "../../../foundation/controls/IconButton";
import { useI18n } from "../../../foundation/i18n/useI18n";
import type { McpConnection } from "../../../foundation/runtime";
import { connectionOwner, connectionStatus } from "./connectionText";

export interface McpConnectionsPanelProps {
  connections: readonly McpConnection[];
  loading: boolean;
  closingConnectionId: string | null;
  closingAll: boolean;
  onRefresh(): void;
  onClose(connectionId: string): void;
  onCloseAll(): void;
}

/** The live processes of a stdio server, each closable; one close at a time, so while one runs every close
 * button shows as unavailable rather than ignoring a press. */
export function McpConnectionsPanel(props: McpConnectionsPanelProps) {
  const { t } = useI18n();
  const { connections, loading, closingConnectionId, closingAll } = props;
  return (
    <section className="mcp-connections" aria-label={t("mcp.connections")}>
      <div className="mcp-connections-heading">
        <div>
          <span className="eyebrow">{t("mcp.connections")}</span>
          <strong>{loading ? t("common.loading") : t("mcp.connectionsCount", { count: connections.length })}</strong>
        </div>
        <div className="mcp-connections-actions">
          <IconButton className="mcp-inline-icon" label={t("mcp.refreshConnections")} icon={RefreshCw} size={15} disabled={loading || closingAll} onClick={props.onRefresh} />
          <Button className="mcp-close-all mcp-text-button" disabled={connections.length === 0 || closingAll || closingConnectionId !== null} onClick={props.onCloseAll}>
            {closingAll ? t("mcp.closing") : t("mcp.closeAllConnections")}
          </Button>
        </div>
      </div>
      <p className="mcp-connections-help">{t("mcp.connectionsHelp")}</p>
      {!loading && connections.length === 0 ? (
        <p className="mcp-connections-empty">{t("mcp.noConnections")}</p>
      ) : (
        <ul className="mcp-connection-list qm-plain-list">
          {connections.map((connection) => (
            <li key={connection.connection_id}>
              <div className="mcp-connection-info">
                <strong>{connectionOwner(connection, t)}</strong>
                <span>{connectionStatus(connection, t)}</span>
                <small>{t("mcp.connectionActivity", { runs: connection.active_runs, calls: connection.active_calls })}</small>
              </div>
              <IconButton className="mcp-connection-close" compact label={t("mcp.closeConnection")} icon={X} size={16} disabled={closingAll || closingConnectionId !== null || connection.state === "draining"} onClick={() => props.onClose(connection.connection_id)} />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
