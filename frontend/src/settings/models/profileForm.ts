// The model profile form as one state with its actions, so that every rule of the form is a pure step.
import type {
  ModelCapability,
  ModelCatalog,
  ModelProfile,
  ModelProfileWrite,
  ModelProvider,
  ProtocolDetection,
  RequestProtocol,
} from "../../foundation/runtime";
import { catalogWithProfileModel, type ProfileFields, profileDraft, profileWrite, withCapability, withoutModel } from "./profileBodies";
import { isOpenAiCompatible, isPresetName, presetBaseUrl, providerPreset } from "./modelProviderPresets";

export interface DetectionNote {
  protocol: RequestProtocol;
  outcome: string;
}

/** What the key field is to stand for: raised by every load, new profile and save. */
export interface KeyStamp {
  configured: boolean;
  length: number;
}

/** The identity of one request of the form; a reply whose identity is no longer the form's is dropped. */
export type Attempt = object;

export interface ProfileFormState extends ProfileFields {
  selectedId: string | null;
  newProfile: boolean;
  /** A user edit keeps the form from being reloaded from the stored profile. */
  edited: boolean;
  keyStamp: KeyStamp;
  detectionNote: DetectionNote | null;
  detecting: boolean;
  detection: Attempt | null;
  draftCatalog: ModelCatalog | null;
  catalogFromRefresh: boolean;
  /** Raised by each applied model list refresh (the capability editor's sync token). */
  refreshes: number;
  refresh: Attempt | null;
  refreshing: boolean;
  catalogRead: Attempt | null;
  catalogLoading: boolean;
  saving: boolean;
  manualModelId: string;
  error: string | null;
  /** The profile the last save stored, standing in for it until the reloaded list holds it. */
  saved: ModelProfile | null;
}

export type EditableField = "name" | "baseUrl" | "model" | "requestProtocol" | "transportMode" | "proxyUrl";

export type ProfileFormAction =
  | { type: "load"; profile: ModelProfile | undefined; cachedCatalog: ModelCatalog | undefined; read: Attempt }
  | { type: "catalogRead"; read: Attempt; profile: ModelProfile; catalog: ModelCatalog }
  | { type: "catalogReadEnded"; read: Attempt }
  | { type: "select"; id: string }
  | { type: "startNew" }
  | { type: "changeProvider"; provider: ModelProvider }
  | { type: "edit"; field: EditableField; value: string; stored: boolean }
  | { type: "keyTyped"; stored: boolean }
  | { type: "keyChanged" }
  | { type: "refreshStarted"; refresh: Attempt }
  | { type: "refreshed"; refresh: Attempt; catalog: ModelCatalog }
  | { type: "refreshFailed"; refresh: Attempt; message: string }
  | { type: "refreshEnded" }
  | { type: "detectionStarted"; detection: Attempt }
  | { type: "detected"; detection: Attempt; reply: ProtocolDetection; undetermined: string }
  | { type: "detectionFailed"; detection: Attempt; message: string }
  | { type: "saveStarted" }
  | { type: "saved"; profile: ModelProfile }
  | { type: "savedListed" }
  | { type: "saveEnded" }
  | { type: "removed"; nextId: string | null }
  | { type: "manualModelTyped"; text: string }
  | { type: "modelChosen"; id: string }
  | { type: "manualModelAdded"; id: string }
  | { type: "duplicateModel"; id: string; message: string }
  | { type: "capabilityMerged"; capability: ModelCapability; stored: ModelProfile | undefined }
  | { type: "draftModelAdded"; id: string }
  | { type: "catalogReplaced"; catalog: ModelCatalog }
  | { type: "draftModelRemoved"; id: string }
  | { type: "failed"; message: string }
  | { type: "errorCleared" };

/** The default profile, else the first, else none. */
export function initialSelection(profiles: readonly ModelProfile[]): string | null {
  return (profiles.find((profile) => profile.is_default) ?? profiles[0])?.id ?? null;
}

const blankFields: ProfileFields = {
  provider: "openai_compatible",
  name: "",
  baseUrl: "",
  model: "",
  requestProtocol: "chat_completions",
  transportMode: "system",
  proxyUrl: "",
};

export function initialProfileForm(profiles: readonly ModelProfile[]): ProfileFormState {
  return {
    ...blankFields,
    selectedId: initialSelection(profiles),
    newProfile: false,
    edited: false,
    keyStamp: { configured: false, length: 0 },
    detectionNote: null,
    detecting: false,
    detection: null,
    draftCatalog: null,
    catalogFromRefresh: false,
    refreshes: 0,
    refresh: null,
    refreshing: false,
    catalogRead: null,
    catalogLoading: false,
    saving: false,
    manualModelId: "",
    error: null,
    saved: null,
  };
}

/** Whether a load of the selected profile may replace the form: not over the user's edits or a new profile. */
export function loadApplies(state: ProfileFormState, profile: ModelProfile | undefined): boolean {
  return !state.edited && !(state.newProfile && profile === undefined);
}

// A change of the form that a detection in flight was not asked about.
const abandonDetection = (state: ProfileFormState): ProfileFormState => ({ ...state, detection: null, detecting: false });

// The endpoint changed: what was read from the old one no longer holds.
function endpointEdited(state: ProfileFormState, stored: boolean): ProfileFormState {
  const next = { ...state, catalogFromRefresh: false, detectionNote: null };
  return stored ? next : { ...next, draftCatalog: null, model: "" };
}

// The catalog to merge into: the draft, else the models the form names.
function mergeBase(state: ProfileFormState, stored: ModelProfile | undefined): ModelCatalog {
  if (state.draftCatalog) return state.draftCatalog;
  const models = [stored?.model.trim() ?? "", state.model.trim()].filter((id, index, all) => id !== "" && all.indexOf(id) === index);
  return { base_url: state.baseUrl.trim(), models, capabilities: [] };
}

/** The form's fields as a load of `profile` (none: a blank connection) sets them. */
function storedFields(profile: ModelProfile | undefined): ProfileFields {
  const provider = profile?.provider ?? "openai_compatible";
  return {
    provider,
    name: profile?.name || providerPreset(provider).defaultName,
    baseUrl: profile?.base_url || presetBaseUrl(provider),
    model: profile?.model ?? "",
    requestProtocol: profile?.request_protocol || "chat_completions",
    transportMode: profile?.transport_mode || "system",
    proxyUrl: profile?.proxy_url ?? "",
  };
}

function loaded(state: ProfileFormState, profile: ModelProfile | undefined, cachedCatalog: ModelCatalog | undefined, read: Attempt) {
  return abandonDetection({
    ...state,
    ...storedFields(profile),
    newProfile: false,
    keyStamp: { configured: profile?.api_key_configured ?? false, length: profile?.api_key_length ?? 0 },
    detectionNote: null,
    manualModelId: "",
    catalogFromRefresh: false,
    error: null,
    draftCatalog: profile ? catalogWithProfileModel(profile, cachedCatalog) : null,
    catalogLoading: profile !== undefined,
    catalogRead: profile ? read : null,
  });
}

export function profileFormReducer(state: ProfileFormState, action: ProfileFormAction): ProfileFormState {
  switch (action.type) {
    case "load":
      return loadApplies(state, action.profile) ? loaded(state, action.profile, action.cachedCatalog, action.read) : state;
    case "catalogRead":
      return state.catalogRead === action.read ? { ...state, draftCatalog: catalogWithProfileModel(action.profile, action.catalog) } : state;
    case "catalogReadEnded":
      return state.catalogRead === action.read ? { ...state, catalogLoading: false, catalogRead: null } : state;
    case "select":
      if (action.id === state.selectedId) return state;
      return abandonDetection({
        ...state,
        selectedId: action.id,
        newProfile: false,
        edited: false,
        draftCatalog: null,
        catalogLoading: true,
        refresh: null,
        saved: null,
      });
    case "startNew":
      return abandonDetection({
        ...state,
        ...blankFields,
        name: providerPreset("openai_compatible").defaultName,
        baseUrl: presetBaseUrl("openai_compatible"),
        selectedId: null,
        newProfile: true,
        edited: false,
        keyStamp: { configured: false, length: 0 },
        detectionNote: null,
        draftCatalog: null,
        catalogFromRefresh: false,
        catalogLoading: false,
        catalogRead: null,
        refresh: null,
        manualModelId: "",
        error: null,
        saved: null,
      });
    case "changeProvider":
      return abandonDetection({
        ...state,
        edited: true,
        provider: action.provider,
        draftCatalog: null,
        catalogFromRefresh: false,
        catalogLoading: false,
        catalogRead: null,
        refresh: null,
        baseUrl: presetBaseUrl(action.provider),
        model: "",
        requestProtocol: isOpenAiCompatible(action.provider) ? "chat_completions" : "provider_native",
        detectionNote: null,
        transportMode: "system",
        proxyUrl: "",
        name: isPresetName(state.name) ? providerPreset(action.provider).defaultName : state.name,
        error: null,
      });
    case "edit": {
      const next: ProfileFormState = { ...state, [action.field]: action.value, edited: true };
      switch (action.field) {
        case "name":
          return next;
        case "baseUrl":
        case "transportMode":
        case "proxyUrl":
          return abandonDetection(endpointEdited(next, action.stored));
        case "requestProtocol":
          return abandonDetection({ ...next, detectionNote: null });
        case "model":
          return abandonDetection(next);
      }
      return next;
    }
    case "keyTyped":
      return abandonDetection(endpointEdited({ ...state, edited: true }, action.stored));
    case "keyChanged":
      return abandonDetection(state);
    case "refreshStarted":
      return { ...state, refresh: action.refresh, refreshing: true, error: null };
    case "refreshed": {
      if (state.refresh !== action.refresh) return state;
      const { models } = action.catalog;
      const keepsModel = state.model !== "" && models.includes(state.model);
      return abandonDetection({
        ...state,
        draftCatalog: action.catalog,
        catalogFromRefresh: true,
        refreshes: state.refreshes + 1,
        model: models.length > 0 && !keepsModel ? models[0]! : state.model,
      });
    }
    case "refreshFailed":
      return state.refresh === action.refresh ? { ...state, error: action.message } : state;
    case "refreshEnded":
      return { ...state, refreshing: false, refresh: null };
    case "detectionStarted":
      return { ...state, detection: action.detection, detecting: true, error: null };
    case "detected": {
      if (state.detection !== action.detection) return state;
      const protocol = action.reply.request_protocol;
      const done = { ...state, detection: null, detecting: false };
      return protocol
        ? { ...done, requestProtocol: protocol, detectionNote: { protocol, outcome: action.reply.outcome } }
        : { ...done, detectionNote: null, error: action.undetermined };
    }
    case "detectionFailed":
      return state.detection === action.detection
        ? { ...state, detection: null, detecting: false, detectionNote: null, error: action.message }
        : state;
    case "saveStarted":
      return { ...state, saving: true, error: null };
    case "saved":
      return {
        ...state,
        newProfile: false,
        edited: false,
        selectedId: action.profile.id,
        keyStamp: { configured: action.profile.api_key_configured, length: action.profile.api_key_length },
        saved: action.profile,
      };
    case "savedListed":
      return state.saved ? { ...state, saved: null } : state;
    case "saveEnded":
      return { ...state, saving: false };
    case "removed":
      return { ...state, newProfile: false, edited: false, selectedId: action.nextId, saved: null };
    case "manualModelTyped":
      return { ...state, manualModelId: action.text };
    // Choosing the model by adding or removing one is an edit: the reload that follows must not undo it.
    case "modelChosen":
      return abandonDetection({ ...state, model: action.id, edited: true });
    case "manualModelAdded":
      return abandonDetection({ ...state, manualModelId: "", model: action.id, edited: true });
    case "duplicateModel":
      return abandonDetection({ ...state, manualModelId: "", model: action.id, edited: true, error: action.message });
    // The catalog as now written replaces any read of it still in flight, which may predate the write.
    case "capabilityMerged":
      return {
        ...state,
        draftCatalog: withCapability(mergeBase(state, action.stored), action.capability),
        catalogRead: null,
        catalogLoading: false,
      };
    case "draftModelAdded": {
      const base = state.draftCatalog ?? { base_url: state.baseUrl.trim(), models: [], capabilities: [] };
      if (base.models.includes(action.id)) return { ...state, draftCatalog: base };
      const capability: ModelCapability = {
        model_id: action.id,
        context_window: null,
        vision_state: "unknown",
        source: "manual",
        vision_source: "manual",
      };
      return { ...state, draftCatalog: withCapability(base, capability) };
    }
    case "catalogReplaced":
      return { ...state, draftCatalog: action.catalog, catalogRead: null, catalogLoading: false };
    case "draftModelRemoved":
      return state.draftCatalog ? { ...state, draftCatalog: withoutModel(state.draftCatalog, action.id) } : state;
    case "failed":
      return { ...state, error: action.message };
    case "errorCleared":
      return { ...state, error: null };
  }
}

/**
 * Whether the form holds what is not stored: fields that differ from the selected profile's, a typed key, or
 * (without a stored profile) any edit of the new connection.
 */
export function profileFormChanged(state: ProfileFormState, stored: ModelProfile | undefined, typedKey: string | undefined): boolean {
  if (typedKey !== undefined) return true;
  if (!state.edited) return false;
  if (!stored) return true;
  const loadedFields = storedFields(stored);
  return (Object.keys(loadedFields) as (keyof ProfileFields)[]).some((field) => state[field] !== loadedFields[field]);
}

/** The models the form lists. */
export const modelList = (state: ProfileFormState): readonly string[] => state.draftCatalog?.models ?? [];

/** The models the capability editor offers: the list, then any other model with a capability. */
export function capabilityModelIds(state: ProfileFormState): string[] {
  const ids = [...modelList(state), ...(state.draftCatalog?.capabilities.map((entry) => entry.model_id) ?? [])];
  return ids.filter((id, index) => id !== "" && ids.indexOf(id) === index);
}

/** Refresh needs an API URL and a key: the stored one while the field stands for it, else the typed one. */
export function canRefresh(state: ProfileFormState, keyField: { masked: boolean; text: string }, stored: ModelProfile | undefined) {
  if (state.baseUrl.trim() === "") return false;
  return keyField.masked ? stored?.api_key_configured === true : keyField.text.trim() !== "";
}

/** Save needs a model, and for a new OpenAI-compatible profile a filled model list (its model must come from there). */
export function canSave(state: ProfileFormState, stored: ModelProfile | undefined) {
  if (state.model.trim() === "") return false;
  return stored !== undefined || !isOpenAiCompatible(state.provider) || modelList(state).length > 0;
}

/**
 * The save's body: the draft, `is_default` as the stored profile has it (true for the first profile of an empty
 * list), and the refreshed models while the list came from a refresh.
 */
export function profileSaveBody(
  state: ProfileFormState,
  stored: ModelProfile | undefined,
  profileCount: number,
  typedKey: string | undefined,
): ModelProfileWrite {
  return profileWrite(
    profileDraft(state, stored?.id, typedKey),
    stored ? stored.is_default : profileCount === 0,
    state.catalogFromRefresh ? state.draftCatalog : null,
  );
}
