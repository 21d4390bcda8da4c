// Model profiles, their catalogues and per-model capabilities.
import { bodilessRequest, encodeComponent, jsonRequest } from "../requestParts";
import type { RuntimeTransport } from "../transport";

export type ModelProvider = "openai_compatible" | "anthropic" | "google_genai";
export type RequestProtocol = "chat_completions" | "responses" | "provider_native";
export type TransportMode = "system" | "direct" | "proxy";
export type VisionState = "supported" | "unsupported" | "unknown";

export interface ModelProfile {
  id: string;
  name: string;
  provider: ModelProvider;
  model: string;
  base_url: string;
  api_key_configured: boolean;
  api_key_length: number;
  request_protocol: RequestProtocol;
  transport_mode: TransportMode;
  proxy_url: string;
  is_default: boolean;
}

export interface ModelCapability {
  model_id: string;
  context_window: number | null;
  vision_state: VisionState;
  source: string;
  vision_source: string;
  updated_at?: string;
}

export interface ModelCatalog {
  base_url: string;
  models: string[];
  capabilities: ModelCapability[];
}

export interface DiscoveredModel {
  model_id: string;
  context_window: number | null;
  vision_input: boolean | null;
}

/** The body of a profile trial: what the form holds, without the save-only members. */
export interface ModelProfileDraft {
  id?: string;
  name: string;
  provider: ModelProvider;
  model: string;
  base_url: string;
  api_key?: string;
  temperature: number;
  request_protocol: RequestProtocol;
  transport_mode: TransportMode;
  proxy_url: string;
}

export interface ModelProfileWrite extends ModelProfileDraft {
  is_default: boolean;
  discovered_models?: DiscoveredModel[];
}

export interface ModelCapabilityWrite {
  model_id: string;
  context_window: number | null;
  vision_state: VisionState;
}

export interface ProtocolDetection {
  request_protocol?: RequestProtocol | "" | null;
  outcome: string;
}

export function modelProfileOperations({ runtimeRequest }: RuntimeTransport) {
  return {
    profiles(): Promise<ModelProfile[]> {
      return runtimeRequest("/model-profiles");
    },
    saveProfile(profile: ModelProfileWrite): Promise<ModelProfile> {
      return runtimeRequest("/model-profiles", jsonRequest("POST", profile));
    },
    setDefaultProfile(profileId: string): Promise<unknown> {
      return runtimeRequest(`/model-profiles/${profileId}/default`, bodilessRequest("POST"));
    },
    deleteProfile(profileId: string): Promise<unknown> {
      return runtimeRequest(`/model-profiles/${profileId}`, bodilessRequest("DELETE"));
    },
    profileApiKey(profileId: string): Promise<{ api_key: string }> {
      return runtimeRequest(`/model-profiles/${profileId}/api-key`, undefined, { forceToken: true });
    },
    profileModels(profileId: string): Promise<ModelCatalog> {
      return runtimeRequest(`/model-profiles/${profileId}/models`);
    },
    previewProfileModels(profile: ModelProfileDraft): Promise<ModelCatalog> {
      return runtimeRequest("/model-profiles/models/preview", jsonRequest("POST", profile));
    },
    detectProfileProtocol(profile: ModelProfileDraft): Promise<ProtocolDetection> {
      return runtimeRequest("/model-profiles/models/detect-protocol", jsonRequest("POST", profile));
    },
    refreshProfileModels(profileId: string): Promise<unknown> {
      return runtimeRequest(`/model-profiles/${profileId}/models/refresh`, bodilessRequest("POST"));
    },
    saveModelCapability(profileId: string, capability: ModelCapabilityWrite): Promise<ModelCapability> {
      return runtimeRequest(`/model-profiles/${profileId}/model-capabilities`, jsonRequest("PUT", capability));
    },
    autoModelCapability(profileId: string, modelId: string): Promise<ModelCapability> {
      return runtimeRequest(
        `/model-profiles/${profileId}/model-capabilities/auto`,
        jsonRequest("POST", { model_id: modelId }),
      );
    },
    deleteModelCapability(profileId: string, modelId: string): Promise<ModelCatalog> {
      return runtimeRequest(
        `/model-profiles/${profileId}/model-capabilities?model_id=${encodeComponent(modelId)}`,
        bodilessRequest("DELETE"),
      );
    },
  };
}
