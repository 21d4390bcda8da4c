import { RefreshCw, Trash2 } from "lucide-react";
import { Button } from "../../foundation/controls/Button";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { ModelProfile, ModelProvider, RequestProtocol, TransportMode } from "../../foundation/runtime";
import { ModelCapabilityEditor } from "../modelCapabilities/ModelCapabilityEditor";
import { useDeleteConfirmation } from "../shared/DeleteConfirmation";
import { FormError } from "../shared/FormError";
import { ProfileFormHeading } from "../shared/ProfileFormHeading";
import { ProfileList } from "../shared/ProfileList";
import { SecretFieldControl } from "../shared/secretField/SecretFieldControl";
import { SettingsField } from "../shared/SettingsField";
import { SettingsPageHeader } from "../shared/SettingsPageHeader";
import { isOpenAiCompatible, modelProviderPresets, providerLabel, providerPreset } from "./modelProviderPresets";
import { canRefresh, canSave, capabilityModelIds, modelList, type DetectionNote } from "./profileForm";
import type { ModelProfileSettings } from "./useModelProfileSettings";
import "./models.css";
import { nameInText } from "../../foundation/i18n/nameInText";

function useProfileMeta() {
  const { t } = useI18n();
  return (profile: ModelProfile) =>
    [
      t(providerLabel(profile.provider)),
      t(profile.api_key_configured ? "settings.keySaved" : "settings.keyNeeded"),
      ...(profile.is_default ? [t("settings.default")] : []),
    ].join(" / ");
}

function DetectionNoteText({ note }: { note: DetectionNote }) {
  const { t } = useI18n();
  const text =
    note.outcome === "both"
      ? t("settings.protocolBoth")
      : t("settings.protocolSingle", { protocol: t(note.protocol === "responses" ? "settings.responses" : "settings.chatCompletions") });
  return <p className="model-field-note">{text}</p>;
}

function ModelField({ state }: { state: ModelProfileSettings }) {
  const { t } = useI18n();
  const { form, stored } = state;
  const models = modelList(form);
  const preset = providerPreset(form.provider);
  if (stored || models.length > 0) {
    const waiting = stored !== undefined && form.catalogLoading && models.length === 0;
    return (
      <SettingsField label={t("settings.modelList")}>
        {(control) => (
          <select
            {...control}
            className="settings-select qm-field"
            value={models.includes(form.model) ? form.model : ""}
            disabled={waiting}
            onChange={(event) => state.edit("model", event.target.value)}
          >
            <option value="" disabled>
              {t(waiting ? "settings.loadingModels" : "settings.selectModel")}
            </option>
            {models.map((id) => (
              <option key={id} value={id}>
                {id}
              </option>
            ))}
          </select>
        )}
      </SettingsField>
    );
  }
  const readOnly = isOpenAiCompatible(form.provider);
  return (
    <SettingsField label={t("settings.modelList")}>
      {(control) => (
        <input
          className="qm-field"
          {...control}
          type="text"
          placeholder={t(preset.modelPlaceholder)}
          readOnly={readOnly}
          value={form.model}
          onChange={(event) => state.edit("model", event.target.value)}
        />
      )}
    </SettingsField>
  );
}

export function ModelsSection({ state }: { state: ModelProfileSettings }) {
  const { t } = useI18n();
  const meta = useProfileMeta();
  const deletion = useDeleteConfirmation<ModelProfile>();
  const { form, stored, keyField } = state;
  const preset = providerPreset(form.provider);
  const openAi = isOpenAiCompatible(form.provider);
  const models = modelList(form);
  const showEditor = stored !== undefined && (!form.catalogLoading || models.length > 0);

  return (
    <section className="settings-page models-settings-page">
      <SettingsPageHeader eyebrow={t("settings.runtime")} title={t("settings.models")} description={t("settings.manageProfiles")} />
      <div className="profile-layout">
        <ProfileList
          head={t("settings.connections")}
          items={state.profiles.map((profile) => ({ id: profile.id, name: profile.name, meta: meta(profile) }))}
          selectedId={form.selectedId}
          onSelect={state.select}
          add={{ label: t("settings.addModelConfiguration"), onAdd: state.startNew }}
          empty={<p className="profile-empty">{t("settings.addProvider")}</p>}
        />
        <form
          className="profile-form qm-card"
          onSubmit={(event) => {
            event.preventDefault();
            void state.save();
          }}
        >
          <ProfileFormHeading
            eyebrow={t(preset.eyebrow)}
            title={t(stored ? "settings.editConnection" : "settings.newConnection")}
            actions={
              stored && (
                <>
                  <Button className="secondary-button" disabled={stored.is_default} onClick={() => void state.setDefault()}>
                    {t("settings.setDefault")}
                  </Button>
                  <Button className="secondary-button danger-text" onClick={() => deletion.ask(stored)}>
                    {t("common.remove")}
                  </Button>
                </>
              )
            }
          />

          <SettingsField label={t("settings.providerProtocol")} hint={t(preset.description)}>
            {(control) => (
              <select
                {...control}
                className="settings-select qm-field"
                aria-label={t("settings.providerProtocol")}
                value={form.provider}
                onChange={(event) => state.changeProvider(event.target.value as ModelProvider)}
              >
                {modelProviderPresets.map((entry) => (
                  <option key={entry.id} value={entry.id}>
                    {t(entry.label)}
                  </option>
                ))}
              </select>
            )}
          </SettingsField>

          <SettingsField label={t("settings.connectionName")}>
            {(control) => (
              <input className="qm-field" {...control} type="text" required placeholder="DeepSeek" value={form.name} onChange={(event) => state.edit("name", event.target.value)} />
            )}
          </SettingsField>

          <SettingsField label={t("settings.apiUrl")} hint={t(preset.apiUrlHelp)}>
            {(control) => (
              <input
                className="qm-field"
                {...control}
                type="url"
                aria-label={t("settings.apiUrl")}
                required={openAi}
                spellCheck={false}
                placeholder={preset.apiUrlPlaceholder}
                value={form.baseUrl}
                onChange={(event) => state.edit("baseUrl", event.target.value)}
              />
            )}
          </SettingsField>

          {openAi && (
            <SettingsField label={t("settings.requestProtocol")}>
              {(control) => (
                <>
                  <div className="model-field-row">
                    <select
                      {...control}
                      className="settings-select qm-field"
                      value={form.requestProtocol}
                      onChange={(event) => state.edit("requestProtocol", event.target.value as RequestProtocol)}
                    >
                      <option value="chat_completions">{t("settings.chatCompletions")}</option>
                      <option value="responses">{t("settings.responses")}</option>
                    </select>
                    <Button
                      className="secondary-button"
                      disabled={form.detecting || form.baseUrl.trim() === ""}
                      onClick={() => void state.detect()}
                    >
                      {t(form.detecting ? "settings.detectingProtocol" : "settings.detectProtocol")}
                    </Button>
                  </div>
                  {form.detectionNote && <DetectionNoteText note={form.detectionNote} />}
                </>
              )}
            </SettingsField>
          )}

          <SettingsField label={t("settings.apiKey")}>
            {(control) => (
              <SecretFieldControl
                field={keyField}
                id={control.id}
                placeholder={t(stored?.api_key_configured ? "settings.enterReplacementKey" : preset.keyPlaceholder)}
                labels={{ copy: t("settings.copyApiKey"), show: t("settings.showApiKey"), hide: t("settings.hideApiKey") }}
              />
            )}
          </SettingsField>

          <SettingsField label={t("settings.connectionRoute")}>
            {(control) => (
              <select
                {...control}
                className="settings-select qm-field"
                value={form.transportMode}
                onChange={(event) => state.edit("transportMode", event.target.value as TransportMode)}
              >
                <option value="system">{t("settings.systemProxy")}</option>
                <option value="direct">{t("settings.directConnection")}</option>
                <option value="proxy">{t("settings.customProxy")}</option>
              </select>
            )}
          </SettingsField>

          {form.transportMode === "proxy" && (
            <SettingsField label={t("settings.proxyUrl")}>
              {(control) => (
                <input
                  className="qm-field"
                  {...control}
                  type="url"
                  required
                  spellCheck={false}
                  placeholder="http://127.0.0.1:7890"
                  value={form.proxyUrl}
                  onChange={(event) => state.edit("proxyUrl", event.target.value)}
                />
              )}
            </SettingsField>
          )}

          <div className="model-list-group">
            <ModelField state={state} />
            <div className="model-list-actions">
              {models.includes(form.model) && (
                <Button className="secondary-button model-remove" title={t("settings.removeModelFromList")} onClick={() => void state.removeModel()}>
                  <Trash2 size={14} aria-hidden="true" />
                  {t("settings.removeModel")}
                </Button>
              )}
              <Button
                className="secondary-button"
                title={t("settings.refreshHint")}
                disabled={form.refreshing || !canRefresh(form, keyField, stored)}
                onClick={() => void state.refresh()}
              >
                <RefreshCw size={14} aria-hidden="true" />
                {t(form.refreshing ? "settings.loadingModels" : "settings.refresh")}
              </Button>
            </div>
          </div>

          <SettingsField label={t("settings.addModelManually")}>
            {(control) => (
              <div className="model-field-row">
                <input
                  {...control}
                  className="settings-input qm-field"
                  type="text"
                  spellCheck={false}
                  placeholder={t("settings.enterModelIdExample")}
                  value={form.manualModelId}
                  onChange={(event) => state.typeManualModel(event.target.value)}
                  onKeyDown={(event) => {
                    if (event.key !== "Enter") return;
                    event.preventDefault();
                    void state.addModel();
                  }}
                />
                <Button className="secondary-button" disabled={form.manualModelId.trim() === ""} onClick={() => void state.addModel()}>
                  {t("settings.add")}
                </Button>
              </div>
            )}
          </SettingsField>

          {models.length > 0 && <p className="catalog-count">{t("settings.cachedModels", { count: models.length })}</p>}

          {showEditor && (
            <ModelCapabilityEditor
              profileId={stored.id}
              profileName={stored.name}
              defaultModelId={form.model}
              modelIds={capabilityModelIds(form)}
              capabilities={form.draftCatalog?.capabilities ?? []}
              syncToken={form.refreshes}
              onCapabilitySaved={state.capabilitySaved}
              onSaved={state.onSaved}
            />
          )}

          <FormError message={form.error} />
          <p className="secret-note qm-field-hint">{t("settings.apiKeyStorage")}</p>
          <footer className="settings-save-footer">
            <Button type="submit" variant="primary" disabled={form.saving || !canSave(form, stored)}>
              {t(form.saving ? "common.saving" : "settings.saveConfiguration")}
            </Button>
          </footer>
        </form>
      </div>
      {deletion.dialog(
        {
          eyebrow: t("settings.models"),
          title: (profile) => t("settings.deleteProfileTitle", { name: nameInText(profile.name) }),
          description: t("settings.deleteProfileDescription"),
        },
        state.remove,
      )}
    </section>
  );
}
