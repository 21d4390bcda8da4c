// The agents for this conversation's next messages: one to run directly, or several to delegate to.
import { Bot } from "lucide-react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { RuntimeClient, type Agent } from "../../../foundation/runtime";
import { agentsInEffect, type ComposerSession, type ComposerSessionUpdate } from "../composerProps";
import { chooseComposerAgent, type AgentChoiceMode } from "./composerAgents";
import { MenuNote, ToolMenuAnchor } from "./ToolMenuAnchor";
import { useMenuList } from "./useMenuList";

export interface AgentMenuProps {
  conversationId: string;
  projectId: string | null;
  archived: boolean;
  sessionState: ComposerSession;
  onSessionStateChange(update: ComposerSessionUpdate): void;
  open: boolean;
  onToggle(): void;
  onClose(): void;
}

const loadAgents = async (projectId: string) => (await RuntimeClient.availableAgents(projectId)).effective_agents;

export function AgentMenu({ conversationId, projectId, archived, sessionState, onSessionStateChange, open, onToggle, onClose }: AgentMenuProps) {
  const { t } = useI18n();
  const list = useMenuList<Agent>(open, projectId, loadAgents);
  const inEffect = agentsInEffect(sessionState);
  const mode = sessionState.agentMode ?? "direct";

  const choose = (agent: string | null, choice: AgentChoiceMode, checked: boolean) => {
    onSessionStateChange((session) => chooseComposerAgent(session, agent, choice, checked));
    if (agent === null || choice === "direct") onClose();
  };

  return (
    <ToolMenuAnchor
      open={open}
      onToggle={onToggle}
      onClose={onClose}
      className="composer-agent-trigger"
      label={t("chat.selectAgent")}
      disabled={archived || projectId === null}
      selected={inEffect.length > 0}
      content={
        <>
          <Bot size={16} aria-hidden="true" />
          {inEffect.length > 0 && <span className="composer-tool-button-text">({inEffect.join(", ")})</span>}
        </>
      }
      menuId="agent-menu"
      menuRole="group"
      menuLabel={t("chat.agents")}
      menuClassName="composer-agent-menu"
    >
      {list.loading ? (
        <MenuNote>{t("chat.loadingAgents")}</MenuNote>
      ) : list.failed ? (
        <MenuNote alert>{t("chat.unableLoadAgents")}</MenuNote>
      ) : list.items?.length === 0 ? (
        <MenuNote>{t("chat.noAgents")}</MenuNote>
      ) : (
        list.items?.map((agent) => (
          <div
            key={`${agent.scope}:${agent.name}`}
            className={`composer-agent-row${inEffect.includes(agent.name) ? " selected" : ""}`}
            title={agent.description || agent.name}
          >
            <span className="composer-agent-name">{agent.name}</span>
            <label className="composer-agent-choice">
              <input
                type="radio"
                name={`composer-agent-direct-${conversationId}`}
                checked={mode === "direct" && inEffect.length === 1 && inEffect[0] === agent.name}
                onChange={() => choose(agent.name, "direct", true)}
              />
              {t("chat.agentDirect")}
            </label>
            <label className="composer-agent-choice">
              <input
                type="checkbox"
                checked={mode === "delegate" && inEffect.includes(agent.name)}
                onChange={(event) => choose(agent.name, "delegate", event.target.checked)}
              />
              {t("chat.agentDelegate")}
            </label>
          </div>
        ))
      )}
      {inEffect.length > 0 && (
        <button type="button" className="composer-tool-menu-item qm-menu-item composer-agent-clear" onClick={() => choose(null, "direct", false)}>
          {t("chat.clearAgent")}
        </button>
      )}
    </ToolMenuAnchor>
  );
}
