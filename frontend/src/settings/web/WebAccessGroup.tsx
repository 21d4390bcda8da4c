import { ExternalLink } from "lucide-react";
import { Button } from "../../foundation/controls/Button";
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { WebSearchProvider } from "../../foundation/runtime";
import { FormError } from "../shared/FormError";
import { SettingsField } from "../shared/SettingsField";
import { SecretFieldControl } from "../shared/secretField/SecretFieldControl";
import type { SecretField } from "../shared/secretField/useSecretField";
import type { WebAccessSettingsState } from "./useWebAccessSettings";
import { providerEntry, webSearchProviders } from "./webSettingsRules";
import { WebSettingsGroup } from "./WebSettingsGroup";

interface KeyTexts {
  label: TranslationKey;
  placeholder: TranslationKey;
  copy: TranslationKey;
  show: TranslationKey;
  hide: TranslationKey;
  clear: TranslationKey;
  undoClear: TranslationKey;
  hint?: TranslationKey;
}

const keyTexts: Record<"tavily" | "deepseek", KeyTexts> = {
  tavily: {
    label: "settings.tavilyApiKey",
    placeholder: "settings.tavilyApiKeyPlaceholder",
    copy: "settings.copyTavilyApiKey",
    show: "settings.showTavilyApiKey",
    hide: "settings.hideTavilyApiKey",
    clear: "settings.clearTavilyKey",
    undoClear: "settings.undoClearTavilyKey",
  },
  deepseek: {
    label: "settings.deepseekApiKey",
    placeholder: "settings.deepseekApiKeyPlaceholder",
    copy: "settings.copyDeepseekApiKey",
    show: "settings.showDeepseekApiKey",
    hide: "settings.hideDeepseekApiKey",
    clear: "settings.clearDeepseekKey",
    undoClear: "settings.undoClearDeepseekKey",
    hint: "settings.deepseekApiKeyHint",
  },
};

function KeyField({ field, texts, disabled }: { field: SecretField; texts: KeyTexts; disabled: boolean }) {
  const { t } = useI18n();
  return (
    <SettingsField label={t(texts.label)} hint={texts.hint && t(texts.hint)}>
      {({ id }) => (
        <SecretFieldControl
          field={field}
          id={id}
          placeholder={t(texts.placeholder)}
          labels={{ copy: t(texts.copy), show: t(texts.show), hide: t(texts.hide), clear: t(texts.clear), undoClear: t(texts.undoClear) }}
          clearable={field.configured}
          disabled={disabled}
        />
      )}
    </SettingsField>
  );
}

export function WebAccessGroup({ state }: { state: WebAccessSettingsState }) {
  const { t } = useI18n();
  const busy = state.loading || state.saving;
  const provider = providerEntry(state.provider);
  return (
    <WebSettingsGroup
      headingId="web-access-heading"
      title={t("settings.webAccess")}
      description={t("settings.webAccessDescription")}
      onSubmit={() => void state.save()}
    >
      <div className="web-provider-field">
        <SettingsField label={t("settings.webSearchProvider")}>
          {(control) => (
            <select
              {...control}
              className="settings-select qm-field"
              value={state.provider}
              disabled={state.loading}
              onChange={(event) => state.setProvider(event.target.value as WebSearchProvider)}
            >
              {webSearchProviders.map((entry) => (
                <option key={entry.id} value={entry.id}>
                  {entry.name}
                </option>
              ))}
            </select>
          )}
        </SettingsField>
        <button type="button" className="web-provider-link qm-link" onClick={state.openProviderPage}>
          <ExternalLink size={15} aria-hidden="true" />
          {t(provider.linkLabel)}
        </button>
      </div>
      {state.provider === "tavily" && <KeyField field={state.tavily} texts={keyTexts.tavily} disabled={busy} />}
      {state.provider === "deepseek" && <KeyField field={state.deepseek} texts={keyTexts.deepseek} disabled={busy} />}
      <SettingsField label={t("settings.webSearchMaxCalls")} hint={t("settings.webSearchLimitHint")}>
        {(control) => (
          <input
            {...control}
            className="web-search-limit qm-field"
            type="number"
            min={1}
            max={50}
            step={1}
            inputMode="numeric"
            value={state.limit}
            disabled={state.loading}
            onChange={(event) => state.setLimit(event.target.value)}
          />
        )}
      </SettingsField>
      <p className="secret-note qm-field-hint">{t("settings.webSearchPrivacyNotice", { provider: provider.name })}</p>
      <FormError message={state.error} />
      <footer className="settings-save-footer">
        <Button type="submit" variant="primary" disabled={busy}>
          {state.saving ? t("common.saving") : t("settings.saveWebAccess")}
        </Button>
      </footer>
    </WebSettingsGroup>
  );
}
