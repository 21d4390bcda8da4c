import { useI18n } from "../../foundation/i18n/useI18n";
import { WebCapabilityDefaultsGroup, type WebCapabilityDefaultsGroupProps } from "../appearance/WebCapabilityDefaultsGroup";
import { SettingsPageHeader } from "../shared/SettingsPageHeader";
import { PreviewBrowserGroup } from "./PreviewBrowserGroup";
import { PublicationGroup } from "./PublicationGroup";
import type { WebSettingsState } from "./useWebSettings";
import { WebAccessGroup } from "./WebAccessGroup";
import "./web.css";

export interface WebSettingsSectionProps extends WebCapabilityDefaultsGroupProps {
  state: WebSettingsState;
}

export function WebSettingsSection({ state, ...defaults }: WebSettingsSectionProps) {
  const { t } = useI18n();
  return (
    <section className="settings-page web-settings-page">
      <SettingsPageHeader eyebrow={t("settings.preferences")} title={t("settings.web")} description={t("settings.webDescription")} />
      <div className="web-settings-form">
        <PublicationGroup state={state.publication} />
        <PreviewBrowserGroup state={state.preview} />
        <WebAccessGroup state={state.access} />
        <WebCapabilityDefaultsGroup {...defaults} />
      </div>
    </section>
  );
}
