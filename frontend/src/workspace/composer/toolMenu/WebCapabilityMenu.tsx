// Web search and deep research for this conversation's next messages.
import { Check, FileText, Globe, Search, type LucideIcon } from "lucide-react";
import type { TranslationKey } from "../../../foundation/i18n/i18nContext";
import { useI18n } from "../../../foundation/i18n/useI18n";
import type { ComposerSession, ComposerSessionUpdate } from "../composerProps";
import { ToolMenuAnchor } from "./ToolMenuAnchor";

export interface WebCapabilityMenuProps {
  archived: boolean;
  sessionState: ComposerSession;
  onSessionStateChange(update: ComposerSessionUpdate): void;
  open: boolean;
  onToggle(): void;
  onClose(): void;
}

type WebFlag = "webSearchEnabled" | "webResearchEnabled";

const capabilities: readonly { flag: WebFlag; icon: LucideIcon; label: TranslationKey; description: TranslationKey }[] = [
  { flag: "webSearchEnabled", icon: Search, label: "chat.networkModeSearch", description: "chat.networkModeSearchDescription" },
  { flag: "webResearchEnabled", icon: FileText, label: "chat.networkModeResearch", description: "chat.networkModeResearchDescription" },
];

export function WebCapabilityMenu({ archived, sessionState, onSessionStateChange, open, onToggle, onClose }: WebCapabilityMenuProps) {
  const { t } = useI18n();
  const enabled = capabilities.filter(({ flag }) => sessionState[flag]);
  const mode = enabled.length > 0 ? enabled.map(({ label }) => t(label)).join(" + ") : t("chat.networkModeOff");

  return (
    <ToolMenuAnchor
      open={open}
      onToggle={onToggle}
      onClose={onClose}
      className="composer-web-trigger"
      label={t("chat.networkCapabilitySelection", { mode })}
      title={t("chat.networkCapabilities")}
      disabled={archived}
      selected={enabled.length > 0}
      pressed={enabled.length > 0}
      content={<Globe size={16} aria-hidden="true" />}
      menuId="network-capabilities-menu"
      menuRole="menu"
      menuLabel={t("chat.networkCapabilities")}
    >
      {capabilities.map(({ flag, icon: Icon, label, description }) => {
        const checked = sessionState[flag];
        return (
          <button
            key={flag}
            type="button"
            role="menuitemcheckbox"
            aria-checked={checked}
            className={`composer-tool-menu-item qm-menu-item${checked ? " selected" : ""}`}
            onClick={() => onSessionStateChange((session) => ({ ...session, [flag]: !session[flag] }))}
          >
            <Icon className="composer-tool-menu-item-icon" size={16} aria-hidden="true" />
            <span className="composer-tool-menu-item-text">
              <span className="composer-tool-menu-item-title">{t(label)}</span>
              <span className="composer-tool-menu-item-detail">{t(description)}</span>
            </span>
            <Check className={`composer-tool-menu-check${checked ? "" : " hidden"}`} size={15} aria-hidden="true" />
          </button>
        );
      })}
    </ToolMenuAnchor>
  );
}
