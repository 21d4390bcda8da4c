import { Button } from "../../foundation/controls/Button";
import { useI18n } from "../../foundation/i18n/useI18n";
import { FormError } from "../shared/FormError";
import { SettingsField } from "../shared/SettingsField";
import { SettingsPageHeader } from "../shared/SettingsPageHeader";
import type { ContextSettingsState } from "./useContextSettings";
import "./context.css";

export function ContextSettingsSection({ state }: { state: ContextSettingsState }) {
  const { t } = useI18n();
  return (
    <section className="settings-page context-settings-page">
      <SettingsPageHeader eyebrow={t("settings.runtime")} title={t("settings.context")} description={t("settings.contextDescription")} />
      <form
        className="context-settings-form appearance-section qm-card"
        onSubmit={(event) => {
          event.preventDefault();
          void state.save();
        }}
      >
        <SettingsField label={t("settings.autoCompactThreshold")} hint={t("settings.compactThresholdHint")}>
          {(control) => (
            <input
              className="qm-field"
              {...control}
              type="number"
              min={1}
              max={99}
              step={1}
              inputMode="numeric"
              value={state.threshold}
              disabled={state.loading}
              onChange={(event) => state.setThreshold(event.target.value)}
            />
          )}
        </SettingsField>
        <FormError message={state.error} />
        <footer className="settings-save-footer">
          <Button type="submit" variant="primary" disabled={state.loading || state.saving}>
            {state.saving ? t("common.saving") : t("settings.saveContext")}
          </Button>
        </footer>
      </form>
    </section>
  );
}
