// The trusted MCP servers offered to this conversation's next messages.
import { Check, Grid2x2Plus } from "lucide-react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { RuntimeClient, type McpServer } from "../../../foundation/runtime";
import type { ComposerSession, ComposerSessionUpdate } from "../composerProps";
import { mcpReference, offeredMcpServers, toggleReference } from "./mcpServers";
import { MenuNote, ToolMenuAnchor } from "./ToolMenuAnchor";
import { useMenuList } from "./useMenuList";

export interface McpMenuProps {
  projectId: string | null;
  /** Archived, or the conversation's policy is not loaded, loading or being saved. */
  disabled: boolean;
  sessionState: ComposerSession;
  onSessionStateChange(update: ComposerSessionUpdate): void;
  open: boolean;
  onToggle(): void;
  onClose(): void;
}

const loadServers = async (projectId: string) => offeredMcpServers((await RuntimeClient.availableMcpServers(projectId)).servers);

export function McpMenu({ projectId, disabled, sessionState, onSessionStateChange, open, onToggle, onClose }: McpMenuProps) {
  const { t } = useI18n();
  const list = useMenuList<McpServer>(open, projectId, loadServers);
  const chosen = sessionState.selectedMcpRefs;

  return (
    <ToolMenuAnchor
      open={open}
      onToggle={onToggle}
      onClose={onClose}
      className="composer-mcp-trigger"
      label={t("chat.selectTrustedMcp")}
      disabled={disabled || projectId === null}
      selected={chosen.length > 0}
      content={
        <>
          <Grid2x2Plus size={16} aria-hidden="true" />
          {chosen.length > 0 && <span className="composer-tool-button-text">({chosen.length})</span>}
        </>
      }
      menuId="installed-mcp-menu"
      menuRole="menu"
      menuLabel={t("chat.trustedMcpServers")}
    >
      {list.loading ? (
        <MenuNote>{t("chat.loadingMcp")}</MenuNote>
      ) : list.failed ? (
        <MenuNote alert>{t("chat.unableLoadMcp")}</MenuNote>
      ) : list.items?.length === 0 ? (
        <MenuNote>{t("chat.noEnabledMcp")}</MenuNote>
      ) : (
        list.items?.map((server) => {
          const reference = mcpReference(server);
          const checked = chosen.includes(reference);
          return (
            <button
              key={reference}
              type="button"
              role="menuitemcheckbox"
              aria-checked={checked}
              className={`composer-tool-menu-item qm-menu-item${checked ? " selected" : ""}`}
              onClick={() => onSessionStateChange((session) => ({ ...session, selectedMcpRefs: toggleReference(session.selectedMcpRefs, reference) }))}
            >
              <span className="composer-tool-menu-item-text">
                <span className="composer-tool-menu-item-title">{server.server_id}</span>
                <span className="composer-tool-menu-item-detail">{server.transport}</span>
              </span>
              <span className="composer-tool-scope qm-badge">{t(server.scope === "global" ? "chat.globalScope" : "chat.projectScope")}</span>
              <Check className={`composer-tool-menu-check${checked ? "" : " hidden"}`} size={15} aria-hidden="true" />
            </button>
          );
        })
      )}
    </ToolMenuAnchor>
  );
}
