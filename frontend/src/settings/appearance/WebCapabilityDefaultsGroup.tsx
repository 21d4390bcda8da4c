// The switches that decide whether a new composer session starts with web search and deep research on.
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { WebCapabilityDefaults } from "../../foundation/preferences/preferenceTable";
import { SettingsSwitch } from "../shared/SettingsSwitch";
import "./appearance.css";

export interface WebCapabilityDefaultsGroupProps {
  webCapabilityDefaults: Readonly<WebCapabilityDefaults>;
  onWebCapabilityDefaultsChange(value: WebCapabilityDefaults): void;
}

const rows: readonly { flag: keyof WebCapabilityDefaults; title: TranslationKey; description: TranslationKey; toggle: TranslationKey }[] = [
  {
    flag: "webSearchEnabled",
    title: "chat.networkModeSearch",
    description: "chat.networkModeSearchDescription",
    toggle: "settings.webDefaultsSearch",
  },
  {
    flag: "webResearchEnabled",
    title: "chat.networkModeResearch",
    description: "chat.networkModeResearchDescription",
    toggle: "settings.webDefaultsResearch",
  },
];

/** The last group of the web section. */
export function WebCapabilityDefaultsGroup({ webCapabilityDefaults, onWebCapabilityDefaultsChange }: WebCapabilityDefaultsGroupProps) {
  const { t } = useI18n();
  return (
    <section className="appearance-section qm-card web-settings-section" aria-labelledby="web-defaults-heading">
      <h2 id="web-defaults-heading">{t("settings.webDefaults")}</h2>
      <p className="web-settings-section-description">{t("settings.webDefaultsDescription")}</p>
      <div className="web-defaults-list">
        {rows.map(({ flag, title, description, toggle }) => (
          <div className="web-default-row" key={flag}>
            <div className="web-default-text">
              <strong>{t(title)}</strong>
              <span>{t(description)}</span>
            </div>
            <SettingsSwitch
              checked={webCapabilityDefaults[flag]}
              label={t(toggle)}
              onChange={() =>
                onWebCapabilityDefaultsChange({ ...webCapabilityDefaults, [flag]: !webCapabilityDefaults[flag] })
              }
            />
          </div>
        ))}
      </div>
      <p className="secret-note qm-field-hint">{t("settings.webDefaultsSaved")}</p>
    </section>
  );
}
