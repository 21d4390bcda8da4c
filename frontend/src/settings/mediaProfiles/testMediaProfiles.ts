// Records for the media profile tests.
import type { AnyMediaProfile } from "./mediaKinds";

/** The SiliconFlow speech profile's values under another id, without a stored key. */
export const mediaProfileOf = (id: string, overrides: Partial<AnyMediaProfile> = {}): AnyMediaProfile => ({
  id,
  name: id,
  base_url: "https://api.siliconflow.cn/v1",
  model: "FunAudioLLM/SenseVoiceSmall",
  api_key_env: "SILICONFLOW_API_KEY",
  language: "",
  protocol: "openai_compatible",
  is_active: false,
  api_key_configured: false,
  api_key_length: 0,
  ...overrides,
});
