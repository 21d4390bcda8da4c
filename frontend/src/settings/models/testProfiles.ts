// Records for the models section's tests.
import type { ModelCapability, ModelCatalog, ModelProfile } from "../../foundation/runtime";

export const storedProfile = (overrides: Partial<ModelProfile> = {}): ModelProfile => ({
  id: "p1",
  name: "Gateway",
  provider: "openai_compatible",
  model: "chat-large",
  base_url: "https://gateway.test/v1",
  api_key_configured: true,
  api_key_length: 12,
  request_protocol: "chat_completions",
  transport_mode: "system",
  proxy_url: "",
  is_default: true,
  ...overrides,
});

export const catalogOf = (models: string[], capabilities: ModelCapability[] = []): ModelCatalog => ({
  base_url: "https://catalog.test/v1",
  models,
  capabilities,
});

export const capabilityOf = (model_id: string, overrides: Partial<ModelCapability> = {}): ModelCapability => ({
  model_id,
  context_window: null,
  vision_state: "unknown",
  source: "provider",
  vision_source: "provider",
  ...overrides,
});
