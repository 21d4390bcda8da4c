import { Check, Copy, Eye, EyeOff, Trash2 } from "lucide-react";
import { Button } from "../../foundation/controls/Button";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { EnvironmentVariable } from "../../foundation/runtime";
import { useDeleteConfirmation } from "../shared/DeleteConfirmation";
import { FormError } from "../shared/FormError";
import { maskedSecret } from "../shared/maskedSecret";
import { SettingsField } from "../shared/SettingsField";
import { SettingsPageHeader } from "../shared/SettingsPageHeader";
import { SecretFieldButton } from "../shared/secretField/SecretFieldButton";
import type { EnvironmentSettingsState } from "./useEnvironmentSettings";
import "./environment.css";
import { nameInText } from "../../foundation/i18n/nameInText";

function VariableRow({ variable, state, onDelete }: { variable: EnvironmentVariable; state: EnvironmentSettingsState; onDelete(): void }) {
  const { t } = useI18n();
  const { name } = variable;
  const shownValue = state.revealed.get(name);
  const reading = state.fetching.has(name);
  return (
    <div className="environment-variable-row">
      <input className="environment-variable-name" readOnly value={name} aria-label={t("settings.environmentVariableNameFor", { name })} />
      <div className="environment-variable-value api-key-control has-clear-action">
        <input
          readOnly
          type={shownValue === undefined ? "password" : "text"}
          value={shownValue ?? maskedSecret(variable.value_length)}
          aria-label={t("settings.environmentVariableValueFor", { name })}
        />
        <SecretFieldButton
          label={t("settings.copyEnvironmentVariableValue", { name })}
          icon={state.copied === name ? Check : Copy}
          disabled={reading || state.saving}
          onClick={() => void state.copy(name)}
        />
        <SecretFieldButton
          label={t(shownValue === undefined ? "settings.showEnvironmentVariableValue" : "settings.hideEnvironmentVariableValue", { name })}
          icon={shownValue === undefined ? Eye : EyeOff}
          disabled={reading || state.saving}
          onClick={() => void state.toggleShown(name)}
        />
        <SecretFieldButton
          label={t("settings.deleteEnvironmentVariable", { name })}
          icon={Trash2}
          className="api-key-clear"
          disabled={state.saving}
          onClick={onDelete}
        />
      </div>
    </div>
  );
}

export function EnvironmentSection({ state }: { state: EnvironmentSettingsState }) {
  const { t } = useI18n();
  const busy = state.loading || state.saving;
  const deletion = useDeleteConfirmation<string>();
  let list;
  if (state.loading) {
    list = <p className="environment-status">{t("settings.loadingEnvironment")}</p>;
  } else if (state.variables.length > 0) {
    list = (
      <div className="environment-variable-list">
        <div className="environment-variable-head" aria-hidden="true">
          <span>{t("settings.environmentVariableListName")}</span>
          <span>{t("settings.environmentVariableListValue")}</span>
        </div>
        {state.variables.map((variable) => (
          <VariableRow key={variable.name} variable={variable} state={state} onDelete={() => deletion.ask(variable.name)} />
        ))}
      </div>
    );
  } else {
    list = <p className="environment-status">{t("settings.noEnvironmentVariables")}</p>;
  }
  return (
    <section className="settings-page environment-settings-page">
      <SettingsPageHeader
        eyebrow={t("settings.runtime")}
        title={t("settings.environment")}
        description={t("settings.environmentDescription")}
      />
      <div className="environment-settings-form">
        <section className="appearance-section qm-card web-settings-section" aria-labelledby="environment-managed-heading">
          <h2 id="environment-managed-heading">{t("settings.managedEnvironmentVariables")}</h2>
          <p className="web-settings-section-description">{t("settings.environmentStorageHint")}</p>
          {list}
        </section>
        <section className="appearance-section qm-card web-settings-section" aria-labelledby="environment-add-heading">
          <h2 id="environment-add-heading">{t("settings.addEnvironmentVariable")}</h2>
          <form
            noValidate
            onSubmit={(event) => {
              event.preventDefault();
              void state.save();
            }}
          >
            <SettingsField label={t("settings.environmentVariableName")} hint={t("settings.environmentVariableNameHint")}>
              {(control) => (
                <input
                  className="qm-field"
                  {...control}
                  type="text"
                  placeholder="MCP_TOKEN"
                  spellCheck={false}
                  autoComplete="off"
                  value={state.name}
                  disabled={busy}
                  onChange={(event) => state.setName(event.target.value)}
                />
              )}
            </SettingsField>
            <SettingsField label={t("settings.environmentVariableValue")} hint={t("settings.environmentVariableValueHint")}>
              {(control) => (
                <input
                  className="qm-field"
                  {...control}
                  type="password"
                  autoComplete="new-password"
                  placeholder={t("settings.environmentVariableValuePlaceholder")}
                  value={state.value}
                  disabled={busy}
                  onChange={(event) => state.setValue(event.target.value)}
                />
              )}
            </SettingsField>
            <FormError message={state.error} />
            <footer className="settings-save-footer">
              <Button type="submit" variant="primary" disabled={busy || state.name.trim() === ""}>
                {state.saving ? t("common.saving") : t("settings.saveEnvironmentVariable")}
              </Button>
            </footer>
          </form>
        </section>
      </div>
      {deletion.dialog(
        {
          eyebrow: t("settings.environment"),
          title: (name) => t("settings.deleteEnvironmentVariableTitle", { name: nameInText(name) }),
          description: t("settings.deleteEnvironmentVariableDescription"),
        },
        state.remove,
      )}
    </section>
  );
}
