import { Button } from "../../foundation/controls/Button";
import { useI18n } from "../../foundation/i18n/useI18n";
import { FormError } from "../shared/FormError";
import { ProfileFormHeading } from "../shared/ProfileFormHeading";
import { ProfileList } from "../shared/ProfileList";
import { SecretFieldControl } from "../shared/secretField/SecretFieldControl";
import { SettingsField } from "../shared/SettingsField";
import { SettingsPageHeader } from "../shared/SettingsPageHeader";
import { type AnyMediaProfile, audioKind, type MediaKind, ocrKind, videoKind } from "./mediaKinds";
import { useMediaProfiles, type MediaProfilesState } from "./useMediaProfiles";
import "./mediaProfiles.css";

function ReadOnlyField({ label, value, type = "text" }: { label: string; value: string; type?: "text" | "url" }) {
  return <SettingsField label={label}>{(control) => <input className="qm-field" {...control} type={type} readOnly value={value} />}</SettingsField>;
}

function MediaProfileFormView({ kind, state }: { kind: MediaKind; state: MediaProfilesState }) {
  const { t } = useI18n();
  const { form, keyField } = state;
  const { texts } = kind;
  if (!form) return null;
  return (
    <form
      className="profile-form qm-card"
      onSubmit={(event) => {
        event.preventDefault();
        void state.save();
      }}
    >
      <ProfileFormHeading
        eyebrow={kind.eyebrow}
        title={t(texts.listHead)}
        actions={
          <Button
            className="secondary-button"
            disabled={state.saving || form.is_active || !keyField.configured}
            onClick={() => void state.activate()}
          >
            {t("settings.activate")}
          </Button>
        }
      />
      <ReadOnlyField label={t(texts.name)} value={form.name} />
      <ReadOnlyField label={t(texts.endpoint)} value={form.base_url} type="url" />
      <ReadOnlyField label={t(texts.model)} value={form.model} />
      {kind.hasLanguage && (
        <SettingsField label={t("settings.audioTranscriptionProtocol")}>
          {(control) => (
            <select {...control} className="settings-select qm-field" disabled value={form.protocol}>
              <option value="auto">{t("settings.audioTranscriptionProtocolAuto")}</option>
              <option value="openai_compatible">{t("settings.audioTranscriptionProtocolOpenAI")}</option>
              <option value="qianwen_filetrans">{t("settings.audioTranscriptionProtocolQianwen")}</option>
            </select>
          )}
        </SettingsField>
      )}
      <ReadOnlyField label={t(texts.keyEnv)} value={form.api_key_env} />
      <div className="settings-field qm-form-row">
        <div className="profile-field-label">
          <label className="qm-field-label" htmlFor={`${kind.id}-api-key`}>{t(texts.apiKey)}</label>
          <button type="button" className="settings-inline-link qm-link" onClick={() => void state.openConsole()}>
            {t("settings.applyApiKey")}
          </button>
        </div>
        <SecretFieldControl
          field={keyField}
          id={`${kind.id}-api-key`}
          placeholder={t(keyField.configured ? "settings.enterReplacementKey" : "settings.pasteApiKey")}
          labels={{ copy: t("settings.copyApiKey"), show: t("settings.showApiKey"), hide: t("settings.hideApiKey") }}
        />
        <p className="secret-note qm-field-hint">{t(texts.apiKeyHint)}</p>
      </div>
      {kind.hasLanguage && (
        <SettingsField label={t("settings.audioTranscriptionLanguage")}>
          {(control) => (
            <input className="qm-field" {...control} type="text" placeholder="zh" value={form.language} onChange={(event) => state.setLanguage(event.target.value)} />
          )}
        </SettingsField>
      )}
      <FormError message={state.error} />
      <p className="media-profile-state-note">{t(form.is_active ? texts.activeHint : texts.inactiveHint)}</p>
      <footer className="settings-save-footer">
        <Button type="submit" variant="primary" disabled={state.saving || state.loading}>
          {t(state.saving ? "common.saving" : "settings.saveConfiguration")}
        </Button>
      </footer>
    </form>
  );
}

function EmptyPane({ state }: { state: MediaProfilesState }) {
  const { t } = useI18n();
  if (state.loading) return <div className="profile-form qm-card profile-empty" aria-busy="true" />;
  return (
    <div className="profile-form qm-card profile-empty">
      {state.loadFailed ? <FormError message={state.error} /> : <p>{t("settings.noSupportedModels")}</p>}
    </div>
  );
}

/** One media kind's page: its built-in profiles on the left, the selected one's form on the right. */
export function MediaProfilesPage({ kind }: { kind: MediaKind }) {
  const { t } = useI18n();
  const state = useMediaProfiles(kind);
  const meta = (profile: AnyMediaProfile) =>
    [profile.model, t(profile.api_key_configured ? "settings.keySaved" : "settings.keyNeeded"), ...(profile.is_active ? [t("settings.active")] : [])].join(
      " / ",
    );
  const selected = state.profiles.find((profile) => profile.id === state.form?.id);
  return (
    <section className="settings-page">
      <SettingsPageHeader eyebrow={t("settings.runtime")} title={t(kind.texts.title)} description={t(kind.texts.description)} />
      <div className="profile-layout">
        <ProfileList
          head={t(kind.texts.listHead)}
          items={state.profiles.map((profile) => ({ id: profile.id, name: profile.name, meta: meta(profile) }))}
          selectedId={state.form?.id ?? null}
          onSelect={(id) => state.select(state.profiles.find((profile) => profile.id === id))}
        />
        {selected ? <MediaProfileFormView kind={kind} state={state} /> : <EmptyPane state={state} />}
      </div>
    </section>
  );
}

export const AudioTranscriptionSettingsPage = () => <MediaProfilesPage kind={audioKind} />;
export const VideoUnderstandingSettingsPage = () => <MediaProfilesPage kind={videoKind} />;
export const OcrSettingsPage = () => <MediaProfilesPage kind={ocrKind} />;
