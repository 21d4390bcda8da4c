// The three remote model kinds of the runtime (speech recognition, video understanding, PDF OCR): one page
// design, and per kind its operations, its built-in profiles, its texts and its provider console.
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import { type AudioTranscriptionProtocol, type MediaProfile, RuntimeClient } from "../../foundation/runtime";

/** A profile of any kind; only audio profiles carry a language and a protocol. */
export interface AnyMediaProfile extends MediaProfile {
  language?: string;
  protocol?: AudioTranscriptionProtocol;
}

/** The save body, members in the order the runtime reads them. */
export interface MediaProfileSaveBody {
  id: string;
  name: string;
  base_url: string;
  model: string;
  api_key_env: string;
  language?: string;
  protocol?: AudioTranscriptionProtocol;
  is_active: boolean;
  api_key?: string;
}

export interface MediaKindTexts {
  title: TranslationKey;
  description: TranslationKey;
  listHead: TranslationKey;
  name: TranslationKey;
  endpoint: TranslationKey;
  model: TranslationKey;
  keyEnv: TranslationKey;
  apiKey: TranslationKey;
  apiKeyHint: TranslationKey;
  activeHint: TranslationKey;
  inactiveHint: TranslationKey;
}

export interface MediaKind {
  id: "audio" | "video" | "ocr";
  texts: MediaKindTexts;
  /** The form's fixed eyebrow, the same in every language. */
  eyebrow: string;
  /** Audio profiles show their protocol and let the user set a recognition language. */
  hasLanguage: boolean;
  /** A saved profile that the list lacks is appended (OCR) instead of ignored. */
  appendsUnlisted: boolean;
  list(): Promise<AnyMediaProfile[]>;
  save(body: MediaProfileSaveBody): Promise<AnyMediaProfile>;
  activate(profileId: string): Promise<AnyMediaProfile>;
  apiKey(profileId: string): Promise<{ api_key: string }>;
  isBuiltin(profile: AnyMediaProfile): boolean;
  /** The provider console page where the profile's key is applied for. */
  consolePage(profile: AnyMediaProfile): string;
}

// The providers of the runtime's built-in profiles.
const siliconFlowBaseUrl = "https://api.siliconflow.cn/v1";
const qwenCloudRootUrl = "https://dashscope.aliyuncs.com/api/v1";
const siliconFlowKeyPage = "https://cloud.siliconflow.cn/account/ak";
const qwenCloudKeyPage = "https://dashscope.console.aliyun.com/home/api-keys";

/** The audio presets: a profile that matches one of them is built in, whatever its id. */
export const audioPresets: readonly { protocol: AudioTranscriptionProtocol; model: string; baseUrl: string }[] = [
  { protocol: "openai_compatible", model: "FunAudioLLM/SenseVoiceSmall", baseUrl: siliconFlowBaseUrl },
  { protocol: "qianwen_filetrans", model: "qwen-audio-3.1-asr-flash-filetrans", baseUrl: qwenCloudRootUrl },
];

const comparableUrl = (url: string) => url.trim().replace(/\/+$/, "");

export function isBuiltinAudioProfile(profile: AnyMediaProfile): boolean {
  if (profile.id === "audio-siliconflow" || profile.id === "audio-qianwen") return true;
  return audioPresets.some(
    (preset) =>
      profile.protocol === preset.protocol &&
      profile.model === preset.model &&
      comparableUrl(profile.base_url ?? "") === comparableUrl(preset.baseUrl),
  );
}

const byId = (id: string) => (profile: AnyMediaProfile) => profile.id === id;

export const audioKind: MediaKind = {
  id: "audio",
  texts: {
    title: "settings.audioTranscription",
    description: "settings.audioTranscriptionDescription",
    listHead: "settings.audioTranscriptionProfiles",
    name: "settings.audioTranscriptionName",
    endpoint: "settings.audioTranscriptionEndpoint",
    model: "settings.audioTranscriptionModel",
    keyEnv: "settings.audioTranscriptionKeyEnv",
    apiKey: "settings.audioTranscriptionApiKey",
    apiKeyHint: "settings.audioTranscriptionApiKeyHint",
    activeHint: "settings.audioTranscriptionActiveHint",
    inactiveHint: "settings.audioTranscriptionInactiveHint",
  },
  eyebrow: "REMOTE ASR",
  hasLanguage: true,
  appendsUnlisted: false,
  list: () => RuntimeClient.audioTranscriptionProfiles(),
  save: (body) => RuntimeClient.saveAudioTranscriptionProfile({ ...body, language: body.language ?? "" }),
  activate: (id) => RuntimeClient.activateAudioTranscriptionProfile(id),
  apiKey: (id) => RuntimeClient.audioTranscriptionProfileApiKey(id),
  isBuiltin: isBuiltinAudioProfile,
  consolePage: (profile) => (profile.protocol === "qianwen_filetrans" ? qwenCloudKeyPage : siliconFlowKeyPage),
};

export const videoKind: MediaKind = {
  id: "video",
  texts: {
    title: "settings.videoUnderstanding",
    description: "settings.videoUnderstandingDescription",
    listHead: "settings.videoUnderstandingProfiles",
    name: "settings.videoUnderstandingName",
    endpoint: "settings.videoUnderstandingEndpoint",
    model: "settings.videoUnderstandingModel",
    keyEnv: "settings.videoUnderstandingKeyEnv",
    apiKey: "settings.videoUnderstandingApiKey",
    apiKeyHint: "settings.videoUnderstandingApiKeyHint",
    activeHint: "settings.videoUnderstandingActiveHint",
    inactiveHint: "settings.videoUnderstandingInactiveHint",
  },
  eyebrow: "REMOTE VIDEO",
  hasLanguage: false,
  appendsUnlisted: false,
  list: () => RuntimeClient.videoUnderstandingProfiles(),
  save: (body) => RuntimeClient.saveVideoUnderstandingProfile(body),
  activate: (id) => RuntimeClient.activateVideoUnderstandingProfile(id),
  apiKey: (id) => RuntimeClient.videoUnderstandingProfileApiKey(id),
  isBuiltin: byId("video-qianwen-omni"),
  consolePage: () => qwenCloudKeyPage,
};

export const ocrKind: MediaKind = {
  id: "ocr",
  texts: {
    title: "settings.ocr",
    description: "settings.ocrDescription",
    listHead: "settings.ocrProfiles",
    name: "settings.ocrName",
    endpoint: "settings.ocrEndpoint",
    model: "settings.ocrModel",
    keyEnv: "settings.ocrKeyEnv",
    apiKey: "settings.ocrApiKey",
    apiKeyHint: "settings.ocrApiKeyHint",
    activeHint: "settings.ocrActiveHint",
    inactiveHint: "settings.ocrInactiveHint",
  },
  eyebrow: "QWEN OCR",
  hasLanguage: false,
  appendsUnlisted: true,
  list: () => RuntimeClient.ocrProfiles(),
  save: (body) => RuntimeClient.saveOcrProfile(body),
  activate: (id) => RuntimeClient.activateOcrProfile(id),
  apiKey: (id) => RuntimeClient.ocrProfileApiKey(id),
  isBuiltin: byId("ocr-qwen-35"),
  consolePage: () => qwenCloudKeyPage,
};
