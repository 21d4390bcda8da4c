import { CornerDownLeft } from "lucide-react";
import { useI18n } from "../../foundation/i18n/useI18n";
import { settingsSections, type SettingsSection } from "./settingsSections";

export interface SettingsNavigationProps {
  current: SettingsSection;
  updateAvailable: boolean;
  onSelect(section: SettingsSection): void;
  onClose(): void;
}

export function SettingsNavigation({ current, updateAvailable, onSelect, onClose }: SettingsNavigationProps) {
  const { t } = useI18n();
  return (
    <aside className="settings-navigation">
      <span className="settings-navigation-label">{t("settings.title")}</span>
      <nav className="settings-navigation-list" aria-label={t("settings.sections")}>
        {settingsSections.map(({ id, label, icon: Icon }) => (
          <button
            key={id}
            type="button"
            className={id === current ? "selected" : undefined}
            aria-current={id === current ? "page" : undefined}
            onClick={() => onSelect(id)}
          >
            <Icon size={16} aria-hidden="true" />
            <span>{t(label)}</span>
            {id === "updates" && updateAvailable && (
              <span
                className="settings-nav-update-dot"
                role="status"
                title={t("settings.updateAvailable")}
                aria-label={t("settings.updateAvailable")}
              />
            )}
          </button>
        ))}
      </nav>
      <div className="settings-navigation-foot">
        <button type="button" className="settings-back settings-back-footer" onClick={onClose}>
          <CornerDownLeft size={16} aria-hidden="true" /> <span>{t("settings.backToApp")}</span>
        </button>
      </div>
    </aside>
  );
}
