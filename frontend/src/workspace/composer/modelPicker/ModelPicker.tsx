// The composer's model choice: an API profile, then one of its models, with the model's vision state beside it.
import { Bot, Check, ChevronDown, ChevronLeft, X } from "lucide-react";
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { IconButton } from "../../../foundation/controls/IconButton";
import { useI18n } from "../../../foundation/i18n/useI18n";
import type { ModelCapability, ModelProfile, VisionState } from "../../../foundation/runtime";
import { visionStateIcons, visionStateLabel, visionStateOptionTitle, visionStates } from "../../../foundation/modelCapabilities/visionStates";
import { focusAfterFrame, focusFirstMenuItem, handleMenuKeys } from "../../../foundation/menus/menuKeys";
import { useOutsideClose } from "../../../foundation/menus/useOutsideClose";
import "./modelPicker.css";

export interface ModelPickerProps {
  conversationId: string;
  profiles: readonly Pick<ModelProfile, "id" | "name">[];
  modelIdsByProfile: ReadonlyMap<string, readonly string[]>;
  selectedProfileId: string;
  selectedModelId: string;
  selectedModelCapability: Pick<ModelCapability, "vision_state"> | null;
  disabled: boolean;
  onSelect(profileId: string, modelId: string): Promise<void>;
  onVisionStateChange?(profileId: string, modelId: string, state: VisionState): Promise<void>;
}

type PickerView = "profiles" | "models";

const noModels: readonly string[] = [];

export function ModelPicker(props: ModelPickerProps) {
  const { t } = useI18n();
  const titleId = useId();
  const { conversationId, profiles, selectedProfileId, selectedModelId, disabled, onVisionStateChange } = props;
  const [open, setOpen] = useState(false);
  const [view, setView] = useState<PickerView>("profiles");
  const [browsedId, setBrowsedId] = useState(selectedProfileId);
  const [busy, setBusy] = useState(false);
  const [saving, setSaving] = useState(false);
  const [visionOpen, setVisionOpen] = useState(false);

  const [shownFor, setShownFor] = useState({ conversationId, selectedProfileId });
  if (shownFor.conversationId !== conversationId || shownFor.selectedProfileId !== selectedProfileId) {
    // Another conversation or profile: whatever was being browsed no longer applies.
    setShownFor({ conversationId, selectedProfileId });
    setOpen(false);
    setVisionOpen(false);
    setView("profiles");
    setBrowsedId(selectedProfileId);
  }

  const rootRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const markerAreaRef = useRef<HTMLDivElement>(null);
  const markerRef = useRef<HTMLButtonElement>(null);
  const visionMenuRef = useRef<HTMLDivElement>(null);

  const browsed = profiles.find((profile) => profile.id === browsedId) ?? null;
  const browsedModels = (browsed && props.modelIdsByProfile.get(browsed.id)) || noModels;
  const visionState: VisionState = props.selectedModelCapability?.vision_state ?? "unknown";
  const triggerDisabled = disabled || profiles.length === 0 || busy || saving;
  const markerDisabled = disabled || busy || saving || selectedProfileId === "" || selectedModelId === "" || !onVisionStateChange;

  useOutsideClose(rootRef, () => setOpen(false), { active: open, capture: true });
  useOutsideClose(markerAreaRef, () => setVisionOpen(false), { active: visionOpen, capture: true });

  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => focusFirstMenuItem(panelRef.current));
    return () => cancelAnimationFrame(frame);
  }, [open, view]);
  useEffect(() => {
    if (!visionOpen) return;
    const frame = requestAnimationFrame(() => focusFirstMenuItem(visionMenuRef.current));
    return () => cancelAnimationFrame(frame);
  }, [visionOpen]);

  const openPicker = () => {
    setBrowsedId(profiles.some((profile) => profile.id === selectedProfileId) ? selectedProfileId : (profiles[0]?.id ?? ""));
    setView("profiles");
    setVisionOpen(false);
    setOpen(true);
  };

  const closePicker = () => {
    setOpen(false);
    focusAfterFrame(triggerRef);
  };

  const chooseModel = async (modelId: string) => {
    if (!browsed || busy) return;
    if (browsed.id === selectedProfileId && modelId === selectedModelId) {
      setOpen(false);
      return;
    }
    setBusy(true);
    try {
      await props.onSelect(browsed.id, modelId);
    } catch {
      // The shell reports a failed change as the workspace notice.
    } finally {
      setOpen(false);
      setVisionOpen(false);
      setBusy(false);
    }
  };

  const chooseVisionState = async (state: VisionState) => {
    setVisionOpen(false);
    if (markerDisabled || state === visionState) return;
    setSaving(true);
    try {
      await onVisionStateChange(selectedProfileId, selectedModelId, state);
    } catch {
      // The shell reports a failed save as the workspace notice; the marker keeps the stored state.
    } finally {
      setSaving(false);
    }
  };

  const onMarkerAreaKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || !visionOpen) return;
    event.preventDefault();
    event.stopPropagation();
    setVisionOpen(false);
    focusAfterFrame(markerRef);
  };

  const triggerText = selectedModelId || t("chat.chooseModel");
  const listed = view === "profiles" ? profiles.length > 0 : browsedModels.length > 0;
  const visionTitle = t("chat.visionMarkerTitle", { state: visionStateLabel(t, visionState) });

  return (
    <div className="model-picker" ref={rootRef}>
      <div className="model-picker-vision" ref={markerAreaRef} onKeyDown={onMarkerAreaKeyDown}>
        <IconButton
          ref={markerRef}
          className={`model-picker-vision-marker ${visionState}`}
          compact
          label={visionTitle}
          icon={visionStateIcons[visionState]}
          size={15}
          aria-haspopup="menu"
          aria-expanded={visionOpen}
          disabled={markerDisabled}
          onClick={() => {
            setOpen(false);
            setVisionOpen((shown) => !shown);
          }}
        />
        {visionOpen && (
          <div
            className="model-picker-vision-menu"
            role="menu"
            aria-label={t("chat.visionInput")}
            ref={visionMenuRef}
            onKeyDown={(event) => handleMenuKeys(event, visionMenuRef.current, () => setVisionOpen(false), markerRef)}
          >
            {visionStates.map(({ state, label, icon: Icon }) => (
              <button
                key={state}
                type="button"
                role="menuitemradio"
                aria-checked={state === visionState}
                className={state === visionState ? "qm-menu-item selected" : "qm-menu-item"}
                title={visionStateOptionTitle(t, state)}
                onClick={() => void chooseVisionState(state)}
              >
                <Icon size={15} aria-hidden="true" />
                <span>{t(label)}</span>
                {state === visionState && <Check className="model-picker-check" size={15} aria-hidden="true" />}
              </button>
            ))}
          </div>
        )}
      </div>
      <button
        type="button"
        ref={triggerRef}
        className="model-picker-trigger"
        title={triggerText}
        aria-haspopup="dialog"
        aria-expanded={open}
        disabled={triggerDisabled}
        onClick={() => (open ? setOpen(false) : openPicker())}
      >
        <Bot size={15} aria-hidden="true" />
        <span className="model-picker-trigger-text">{triggerText}</span>
        <ChevronDown size={14} aria-hidden="true" />
      </button>
      {open && (
        <div
          className="model-picker-menu"
          role="dialog"
          aria-label={t("chat.chooseChatModel")}
          ref={panelRef}
          onKeyDown={(event) => handleMenuKeys(event, panelRef.current, () => setOpen(false), triggerRef)}
        >
          <div className="model-picker-head qm-header-bar">
            {view === "models" && (
              <IconButton className="model-picker-icon-button" variant="bare" compact label={t("chat.chooseApiProfile")} icon={ChevronLeft} size={15} onClick={() => setView("profiles")} />
            )}
            <strong className="model-picker-title qm-ellipsis" id={titleId}>{view === "profiles" ? t("chat.apiProfile") : browsed?.name || t("chat.modelId")}</strong>
            <IconButton className="model-picker-icon-button" variant="bare" compact label={t("chat.closeModelPicker")} icon={X} size={15} onClick={closePicker} />
          </div>
          {/* The profiles or models are the menu the panel holds; its head names it. */}
          <div className="model-picker-list" role={listed ? "menu" : undefined} aria-labelledby={listed ? titleId : undefined}>
            {view === "profiles" ? (
              profiles.map((profile) => (
                <button
                  key={profile.id}
                  type="button"
                  role="menuitem"
                  className={profile.id === selectedProfileId ? "qm-menu-item selected" : "qm-menu-item"}
                  onClick={() => {
                    setBrowsedId(profile.id);
                    setView("models");
                  }}
                >
                  <span className="model-picker-item-text qm-ellipsis">{profile.name}</span>
                  {profile.id === selectedProfileId && <Check className="model-picker-check" size={15} aria-hidden="true" />}
                </button>
              ))
            ) : browsedModels.length === 0 ? (
              <p className="model-picker-empty">{t("chat.noModelsConfigured")}</p>
            ) : (
              browsedModels.map((modelId) => {
                const current = browsed?.id === selectedProfileId && modelId === selectedModelId;
                return (
                  <button
                    key={modelId}
                    type="button"
                    role="menuitem"
                    title={modelId}
                    className={current ? "qm-menu-item selected" : "qm-menu-item"}
                    aria-current={current || undefined}
                    disabled={busy}
                    onClick={() => void chooseModel(modelId)}
                  >
                    <span className="model-picker-item-text qm-ellipsis">{modelId}</span>
                    {current && <Check className="model-picker-check" size={15} aria-hidden="true" />}
                  </button>
                );
              })
            )}
          </div>
        </div>
      )}
    </div>
  );
}
