// What the models section sends: a profile as the form holds it, and the catalogs it keeps in the form.
import type {
  DiscoveredModel,
  ModelCapability,
  ModelCatalog,
  ModelProfile,
  ModelProfileDraft,
  ModelProfileWrite,
  ModelProvider,
  RequestProtocol,
  TransportMode,
} from "../../foundation/runtime";
import { isOpenAiCompatible, providerPreset } from "./modelProviderPresets";

/** The form's fields that make up a profile. */
export interface ProfileFields {
  provider: ModelProvider;
  name: string;
  baseUrl: string;
  model: string;
  requestProtocol: RequestProtocol;
  transportMode: TransportMode;
  proxyUrl: string;
}

/** A profile's catalog with its own model listed first, so that the form can always show it. */
export function catalogWithProfileModel(profile: ModelProfile | undefined, catalog: ModelCatalog | null | undefined): ModelCatalog | null {
  const model = profile?.model.trim() ?? "";
  if (!profile || model === "") return catalog ?? null;
  const base = catalog ?? { base_url: profile.base_url, models: [], capabilities: [] };
  return base.models.includes(model) ? base : { ...base, models: [model, ...base.models] };
}

/**
 * The form as a profile, members in the order the runtime reads them. `storedId` only while a stored profile
 * is selected; `typedKey` only when a key was typed (never the mask or a revealed stored key).
 */
export function profileDraft(fields: ProfileFields, storedId: string | undefined, typedKey: string | undefined): ModelProfileDraft {
  return {
    ...(storedId !== undefined && { id: storedId }),
    name: fields.name.trim() || providerPreset(fields.provider).defaultName,
    provider: fields.provider,
    model: fields.model.trim(),
    base_url: fields.baseUrl.trim(),
    ...(typedKey !== undefined && typedKey !== "" && { api_key: typedKey }),
    temperature: 0.2,
    request_protocol: isOpenAiCompatible(fields.provider) ? fields.requestProtocol : "provider_native",
    transport_mode: fields.transportMode,
    proxy_url: fields.transportMode === "proxy" ? fields.proxyUrl.trim() : "",
  };
}

function visionInput(capability: ModelCapability | undefined): boolean | null {
  if (capability?.vision_state === "supported") return true;
  return capability?.vision_state === "unsupported" ? false : null;
}

/** One entry per listed model, in list order, with what the refresh learnt of it. */
export function discoveredModels(catalog: ModelCatalog): DiscoveredModel[] {
  return catalog.models.map((modelId) => {
    const capability = catalog.capabilities.find((entry) => entry.model_id === modelId);
    return { model_id: modelId, context_window: capability?.context_window ?? null, vision_input: visionInput(capability) };
  });
}

/** The save: the draft, whether the profile is the default and, after a refresh, the models it listed. */
export function profileWrite(
  draft: ModelProfileDraft,
  isDefault: boolean,
  refreshedCatalog: ModelCatalog | null,
): ModelProfileWrite {
  const discovered = refreshedCatalog && refreshedCatalog.models.length > 0 ? discoveredModels(refreshedCatalog) : null;
  return { ...draft, is_default: isDefault, ...(discovered && { discovered_models: discovered }) };
}

/** A catalog with one capability put in (its model listed, an older capability of it replaced). */
export function withCapability(catalog: ModelCatalog, capability: ModelCapability): ModelCatalog {
  return {
    ...catalog,
    models: catalog.models.includes(capability.model_id) ? catalog.models : [...catalog.models, capability.model_id],
    capabilities: [...catalog.capabilities.filter((entry) => entry.model_id !== capability.model_id), capability],
  };
}

/** A catalog without one model and its capability. */
export function withoutModel(catalog: ModelCatalog, modelId: string): ModelCatalog {
  return {
    ...catalog,
    models: catalog.models.filter((id) => id !== modelId),
    capabilities: catalog.capabilities.filter((entry) => entry.model_id !== modelId),
  };
}
