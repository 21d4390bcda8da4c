// What the runtime knows of one model at a profile's endpoint: its context window and whether it takes images.
import { useLayoutEffect, useRef, useState } from "react";
import { Button } from "../../foundation/controls/Button";
import { useI18n } from "../../foundation/i18n/useI18n";
import { type ModelCapability, RuntimeClient, type VisionState } from "../../foundation/runtime";
import { FormError } from "../shared/FormError";
import { capabilityErrorText, capabilitySourceLabel, formatContextWindow, parseContextWindow, rawSource } from "./capabilityText";
import { visionStateIcons, visionStateLabel, visionStateOptionTitle, visionStates } from "../../foundation/modelCapabilities/visionStates";
import "./modelCapabilities.css";

export interface ModelCapabilityEditorProps {
  /** The stored profile whose endpoint the capabilities belong to. */
  profileId: string;
  profileName: string;
  /** The profile form's selected model. */
  defaultModelId: string;
  modelIds: readonly string[];
  capabilities: readonly ModelCapability[];
  /** Raised by the form after each model list refresh. */
  syncToken?: number;
  onCapabilitySaved(capability: ModelCapability): void;
  /** Awaited after every write: the workspace reads the profiles and catalogs again. */
  onSaved(): Promise<void>;
}

const preferredModel = (defaultModelId: string, modelIds: readonly string[]) => defaultModelId || modelIds[0] || "";

function SourceBadge({ source }: { source: string | null | undefined }) {
  const { t } = useI18n();
  const raw = rawSource(source);
  return (
    <span className={`capability-source-badge qm-badge ${raw}`} title={t("chat.capabilitySource", { source: raw })}>
      {capabilitySourceLabel(source, t)}
    </span>
  );
}

export function ModelCapabilityEditor({
  profileId,
  profileName,
  defaultModelId,
  modelIds,
  capabilities,
  syncToken = 0,
  onCapabilitySaved,
  onSaved,
}: ModelCapabilityEditorProps) {
  const { t } = useI18n();
  const [selectedModel, setSelectedModel] = useState(() => preferredModel(defaultModelId, modelIds));
  const [contextWindowText, setContextWindowText] = useState("");
  const [visionState, setVisionState] = useState<VisionState>("unknown");
  const [saving, setSaving] = useState(false);
  const [restoring, setRestoring] = useState(false);
  const [restored, setRestored] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const readings = useRef(0);
  const shownProfile = useRef(profileId);
  const contextWindowField = useRef<HTMLInputElement>(null);

  const capability = capabilities.find((entry) => entry.model_id === selectedModel);
  const idsKey = modelIds.join("\n");

  // The selection follows the profile, and keeps a model that is still listed when the form's model or the list changes.
  useLayoutEffect(() => {
    const ids = idsKey === "" ? [] : idsKey.split("\n");
    if (shownProfile.current !== profileId) {
      shownProfile.current = profileId;
      setSelectedModel(preferredModel(defaultModelId, ids));
      return;
    }
    setSelectedModel((current) => (current !== "" && ids.includes(current) ? current : preferredModel(defaultModelId, ids)));
  }, [profileId, defaultModelId, idsKey]);

  const storedWindow = capability?.context_window;
  const storedVision = capability?.vision_state;
  useLayoutEffect(() => {
    setContextWindowText(formatContextWindow(storedWindow));
    setVisionState(storedVision ?? "unknown");
    setError(null);
  }, [profileId, selectedModel, storedWindow, storedVision, syncToken]);

  // A reading still in flight belongs to the profile, model and list it started with.
  useLayoutEffect(() => {
    setRestored(false);
    setRestoring(false);
    readings.current += 1;
  }, [profileId, selectedModel, syncToken]);
  useLayoutEffect(
    () => () => {
      readings.current += 1;
    },
    [],
  );

  const busy = saving || restoring;
  const actionsDisabled = busy || selectedModel === "";

  const save = async () => {
    setError(null);
    setRestored(false);
    if (selectedModel === "") {
      setError(t("chat.selectModelCapability"));
      return;
    }
    // The number field reports text it cannot read (such as "32e") as empty; only its validity tells.
    const unreadable = contextWindowField.current?.validity.badInput === true;
    const contextWindow = unreadable ? undefined : parseContextWindow(contextWindowText);
    if (contextWindow === undefined) {
      setError(t("chat.contextWindowPositive"));
      return;
    }
    const modelId = selectedModel;
    setSaving(true);
    try {
      const reply = await RuntimeClient.saveModelCapability(profileId, {
        model_id: modelId,
        context_window: contextWindow,
        vision_state: visionState,
      });
      onCapabilitySaved(reply);
      await onSaved();
    } catch (failure) {
      setError(capabilityErrorText(failure, modelId, t));
    } finally {
      setSaving(false);
    }
  };

  const restore = async () => {
    setError(null);
    setRestored(false);
    if (selectedModel === "") {
      setError(t("chat.selectModelCapability"));
      return;
    }
    const modelId = selectedModel;
    readings.current += 1;
    const reading = readings.current;
    const current = () => readings.current === reading;
    setRestoring(true);
    try {
      const reply = await RuntimeClient.autoModelCapability(profileId, modelId);
      if (!current()) return;
      setContextWindowText(formatContextWindow(reply.context_window));
      setVisionState(reply.vision_state);
      setRestored(true);
      onCapabilitySaved(reply);
      await onSaved();
    } catch (failure) {
      if (current()) setError(capabilityErrorText(failure, modelId, t));
    } finally {
      if (current()) setRestoring(false);
    }
  };

  return (
    <section className="model-capability-editor qm-card" aria-labelledby="model-capability-heading">
      <div className="model-capability-heading">
        <div>
          <h3 id="model-capability-heading">{t("chat.modelCapabilities")}</h3>
          <p>{t("chat.modelCapabilityDescription")}</p>
        </div>
        <span className="model-capability-source qm-badge" title={t("chat.capabilitySource", { source: rawSource(capability?.source) })}>
          {t("chat.endpoint", { name: profileName })}
        </span>
      </div>
      <div className="model-capability-controls">
        <label className="model-capability-field">
          <span className="capability-field-heading">{t("chat.capabilityModel")}</span>
          <select
            className="settings-select qm-field"
            value={selectedModel}
            disabled={modelIds.length === 0}
            onChange={(event) => setSelectedModel(event.target.value)}
          >
            {modelIds.length === 0 ? (
              <option value="">{t("chat.noModelsConfiguredOption")}</option>
            ) : (
              modelIds.map((id) => (
                <option key={id} value={id}>
                  {id}
                </option>
              ))
            )}
          </select>
        </label>
        <div className="model-capability-field">
          <div className="capability-field-heading">
            <span>{t("chat.contextWindowTokens")}</span>
            <SourceBadge source={capability?.source} />
          </div>
          <input
            ref={contextWindowField}
            className="settings-input qm-field"
            type="number"
            min="1"
            step="1"
            inputMode="numeric"
            aria-label={t("chat.contextWindowTokens")}
            placeholder="e.g. 32768"
            value={contextWindowText}
            onChange={(event) => {
              setContextWindowText(event.target.value);
              setRestored(false);
            }}
          />
          <small>{t("chat.contextWindowHint")}</small>
        </div>
        <div className="model-capability-field model-capability-vision">
          <div className="capability-field-heading">
            <span>{t("chat.visionInput")}</span>
            <SourceBadge source={capability?.vision_source} />
          </div>
          <div className="vision-state-control" role="radiogroup" aria-label={t("chat.visionInput")}>
            {visionStates.map(({ state }) => {
              const Icon = visionStateIcons[state];
              const selected = state === visionState;
              return (
                <button
                  key={state}
                  type="button"
                  role="radio"
                  aria-checked={selected}
                  className={selected ? "qm-tab selected" : "qm-tab"}
                  aria-label={visionStateLabel(t, state)}
                  title={visionStateOptionTitle(t, state)}
                  disabled={actionsDisabled}
                  onClick={() => {
                    setVisionState(state);
                    setRestored(false);
                  }}
                >
                  <Icon size={16} aria-hidden="true" />
                </button>
              );
            })}
          </div>
          <small>{visionStateOptionTitle(t, visionState)}</small>
        </div>
        <div className="model-capability-actions">
          <Button className="model-capability-auto" title={t("chat.restoreAutoCapabilityHint")} disabled={actionsDisabled} onClick={() => void restore()}>
            {restoring ? t("chat.restoringAutoCapability") : t("chat.restoreAutoCapability")}
          </Button>
          <Button variant="primary" disabled={actionsDisabled} onClick={() => void save()}>
            {saving ? t("common.saving") : t("chat.saveModelCapability")}
          </Button>
        </div>
      </div>
      {restored && (
        <p className="model-capability-restored" role="status">
          {t("chat.restoreAutoCapabilitySaved")}
        </p>
      )}
      <FormError message={error} />
    </section>
  );
}
