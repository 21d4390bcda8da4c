// The models section's state, held by the settings page so that unsaved edits survive visits to other
// sections, and its operations on the runtime.
import { useEffect, useLayoutEffect, useReducer, useRef } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { useI18n } from "../../foundation/i18n/useI18n";
import { type ModelCapability, type ModelCatalog, type ModelProfile, type ModelProvider, RuntimeClient } from "../../foundation/runtime";
import { type UnsavedEditsScope, useUnsavedEdits } from "../frame/unsavedEdits";
import { runtimeErrorText } from "../shared/runtimeErrorText";
import { type SecretField, useSecretField } from "../shared/secretField/useSecretField";
import { profileDraft } from "./profileBodies";
import {
  type EditableField,
  initialProfileForm,
  initialSelection,
  loadApplies,
  modelList,
  profileFormChanged,
  profileFormReducer,
  profileSaveBody,
  type ProfileFormState,
} from "./profileForm";

export interface ModelProfileSettingsOptions {
  profiles: readonly ModelProfile[];
  catalogs: ReadonlyMap<string, ModelCatalog>;
  onSaved(): Promise<void>;
  onModelCapabilitySaved(profileId: string, capability: ModelCapability): void;
  /** The settings frame's scope: the form's edits outlive a change of section, and closing asks. */
  editsScope?: UnsavedEditsScope;
}

export interface ModelProfileSettings {
  form: ProfileFormState;
  profiles: readonly ModelProfile[];
  /** The selected stored profile: the listed profile of the selected id. */
  stored: ModelProfile | undefined;
  keyField: SecretField;
  select(id: string): void;
  startNew(): void;
  changeProvider(provider: ModelProvider): void;
  edit(field: EditableField, value: string): void;
  typeManualModel(text: string): void;
  refresh(): Promise<void>;
  detect(): Promise<void>;
  save(): Promise<void>;
  setDefault(): Promise<void>;
  remove(profile: ModelProfile): Promise<void>;
  addModel(): Promise<void>;
  removeModel(): Promise<void>;
  capabilitySaved(capability: ModelCapability): void;
  onSaved(): Promise<void>;
}

// The members of a stored profile whose change reloads the form.
const loadKey = (profile: ModelProfile | undefined) =>
  profile
    ? JSON.stringify([
        profile.id,
        profile.provider,
        profile.name,
        profile.base_url,
        profile.model,
        profile.api_key_configured,
        profile.api_key_length,
        profile.request_protocol,
        profile.transport_mode,
        profile.proxy_url,
      ])
    : "";

export function useModelProfileSettings({
  profiles,
  catalogs,
  onSaved,
  onModelCapabilitySaved,
  editsScope,
}: ModelProfileSettingsOptions): ModelProfileSettings {
  const { t } = useI18n();
  const [form, dispatch] = useReducer(profileFormReducer, profiles, initialProfileForm);
  const listed = profiles.find((profile) => profile.id === form.selectedId);
  // A profile just created stays the form's profile when the reload after its save failed, so that a second
  // save updates it instead of creating another.
  const stored = listed ?? (form.saved !== null && form.saved.id === form.selectedId ? form.saved : undefined);
  useEffect(() => {
    if (listed) dispatch({ type: "savedListed" });
  }, [listed]);
  const latest = useRef({ form, listed, stored, profiles, onSaved, onModelCapabilitySaved });
  useLayoutEffect(() => {
    latest.current = { form, listed, stored, profiles, onSaved, onModelCapabilitySaved };
  });

  const keyField = useSecretField({
    identity: stored?.id ?? null,
    readStored: async () => (await RuntimeClient.profileApiKey(latest.current.stored!.id)).api_key,
    onError: (failure) => dispatch({ type: "failed", message: errorMessage(failure) }),
    onReveal: () => dispatch({ type: "errorCleared" }),
  });
  const resetKey = keyField.reset;
  useLayoutEffect(() => resetKey(form.keyStamp.configured, form.keyStamp.length), [form.keyStamp]); // eslint-disable-line react-hooks/exhaustive-deps

  // A change of the key text or of what it stands for leaves a detection in flight behind.
  useEffect(() => dispatch({ type: "keyChanged" }), [keyField.text, keyField.masked]);

  const mayDiscard = useUnsavedEdits(profileFormChanged(form, stored, keyField.typedKey), editsScope);

  // Loading the selected profile into the form, with its catalog read again; the read belongs to its load.
  // A profile only just created loads once the reloaded list holds it.
  const profileKey = loadKey(listed);
  const cachedCatalog = listed ? catalogs.get(listed.id) : undefined;
  useEffect(() => {
    const profile = latest.current.listed;
    if (!loadApplies(latest.current.form, profile)) return;
    const read = {};
    dispatch({ type: "load", profile, cachedCatalog, read });
    if (!profile) return;
    RuntimeClient.profileModels(profile.id)
      .then((catalog) => dispatch({ type: "catalogRead", read, profile, catalog }))
      // A failed read keeps the cached catalog.
      .catch(() => {})
      .finally(() => dispatch({ type: "catalogReadEnded", read }));
  }, [profileKey, cachedCatalog]);

  // Without a selection (and outside a new profile) the default profile, else the first, is selected.
  useEffect(() => {
    if (form.selectedId !== null || form.newProfile) return;
    const id = initialSelection(profiles);
    if (id !== null) dispatch({ type: "select", id });
  }, [profiles, form.selectedId, form.newProfile]);

  const draft = () => {
    const { form: current, stored: profile } = latest.current;
    return profileDraft(current, profile?.id, keyField.typedKey);
  };

  // After a write the workspace reads the profiles and catalogs again; its failure is shown, the write stands.
  const reload = async () => {
    try {
      await latest.current.onSaved();
    } catch (failure) {
      dispatch({ type: "failed", message: errorMessage(failure) });
    }
  };

  const fail = (failure: unknown) => dispatch({ type: "failed", message: errorMessage(failure) });
  const hasStored = () => latest.current.stored !== undefined;

  return {
    form,
    profiles,
    stored,
    keyField: {
      ...keyField,
      type(text) {
        keyField.type(text);
        dispatch({ type: "keyTyped", stored: hasStored() });
      },
    },
    select(id) {
      if (id !== latest.current.form.selectedId && mayDiscard()) dispatch({ type: "select", id });
    },
    startNew() {
      if (mayDiscard()) dispatch({ type: "startNew" });
    },
    changeProvider(provider) {
      dispatch({ type: "changeProvider", provider });
    },
    edit(field, value) {
      dispatch({ type: "edit", field, value, stored: hasStored() });
    },
    typeManualModel(text) {
      dispatch({ type: "manualModelTyped", text });
    },
    async refresh() {
      const refresh = {};
      dispatch({ type: "refreshStarted", refresh });
      try {
        const catalog = await RuntimeClient.previewProfileModels(draft());
        dispatch({ type: "refreshed", refresh, catalog });
      } catch (failure) {
        dispatch({ type: "refreshFailed", refresh, message: runtimeErrorText(failure, t) });
      } finally {
        dispatch({ type: "refreshEnded" });
      }
    },
    async detect() {
      const detection = {};
      dispatch({ type: "detectionStarted", detection });
      try {
        const reply = await RuntimeClient.detectProfileProtocol(draft());
        dispatch({ type: "detected", detection, reply, undetermined: t("settings.protocolUndetermined") });
      } catch (failure) {
        dispatch({ type: "detectionFailed", detection, message: errorMessage(failure) });
      }
    },
    async save() {
      const { form: current, stored: profile, profiles: list } = latest.current;
      dispatch({ type: "saveStarted" });
      try {
        const body = profileSaveBody(current, profile, list.length, keyField.typedKey);
        let saved: ModelProfile;
        try {
          saved = await RuntimeClient.saveProfile(body);
        } catch (failure) {
          fail(failure);
          return;
        }
        dispatch({ type: "saved", profile: saved });
        await reload();
      } finally {
        dispatch({ type: "saveEnded" });
      }
    },
    async setDefault() {
      const profile = latest.current.stored;
      if (!profile) return;
      try {
        await RuntimeClient.setDefaultProfile(profile.id);
      } catch (failure) {
        fail(failure);
        return;
      }
      await reload();
    },
    async remove(profile) {
      const { profiles: list } = latest.current;
      try {
        await RuntimeClient.deleteProfile(profile.id);
      } catch (failure) {
        fail(failure);
        return;
      }
      dispatch({ type: "removed", nextId: list.find((entry) => entry.id !== profile.id)?.id ?? null });
      await reload();
    },
    async addModel() {
      const { form: current, stored: profile } = latest.current;
      dispatch({ type: "errorCleared" });
      const id = current.manualModelId.trim();
      if (id === "") {
        dispatch({ type: "failed", message: t("settings.enterModelError") });
        return;
      }
      if (modelList(current).includes(id)) {
        dispatch({ type: "duplicateModel", id, message: t("settings.duplicateModelError") });
        return;
      }
      if (profile) {
        let capability: ModelCapability;
        try {
          capability = await RuntimeClient.saveModelCapability(profile.id, { model_id: id, context_window: null, vision_state: "unknown" });
        } catch (failure) {
          fail(failure);
          return;
        }
        dispatch({ type: "capabilityMerged", capability, stored: profile });
        dispatch({ type: "manualModelAdded", id });
        await reload();
      } else {
        dispatch({ type: "draftModelAdded", id });
        dispatch({ type: "manualModelAdded", id });
      }
    },
    async removeModel() {
      const { form: current, stored: profile } = latest.current;
      dispatch({ type: "errorCleared" });
      const id = current.model;
      const fallback = modelList(current).find((entry) => entry !== id) ?? "";
      if (profile) {
        let catalog: ModelCatalog;
        try {
          catalog = await RuntimeClient.deleteModelCapability(profile.id, id);
        } catch (failure) {
          fail(failure);
          return;
        }
        dispatch({ type: "catalogReplaced", catalog });
        dispatch({ type: "modelChosen", id: fallback });
        await reload();
      } else {
        dispatch({ type: "draftModelRemoved", id });
        dispatch({ type: "modelChosen", id: fallback });
      }
    },
    capabilitySaved(capability) {
      const profile = latest.current.stored;
      dispatch({ type: "capabilityMerged", capability, stored: profile });
      if (profile) latest.current.onModelCapabilitySaved(profile.id, capability);
    },
    onSaved: () => latest.current.onSaved(),
  };
}
