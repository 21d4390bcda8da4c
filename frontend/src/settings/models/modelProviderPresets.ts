// The model providers a profile can speak to, with their texts and default endpoints.
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import type { ModelProvider } from "../../foundation/runtime";

export interface ModelProviderPreset {
  id: ModelProvider;
  label: TranslationKey;
  eyebrow: TranslationKey;
  description: TranslationKey;
  keyPlaceholder: TranslationKey;
  modelPlaceholder: TranslationKey;
  apiUrlHelp: TranslationKey;
  defaultName: string;
  defaultApiUrl: string;
  apiUrlPlaceholder: string;
}

export const modelProviderPresets: readonly ModelProviderPreset[] = [
  {
    id: "openai_compatible",
    label: "settings.openAiCompatible",
    eyebrow: "settings.openAiEyebrow",
    description: "settings.openAiDescription",
    keyPlaceholder: "settings.pasteApiKey",
    modelPlaceholder: "settings.fetchOrAddModel",
    apiUrlHelp: "settings.openAiEndpointHelp",
    defaultName: "OpenAI-compatible",
    defaultApiUrl: "",
    apiUrlPlaceholder: "https://api.example.com/v1",
  },
  {
    id: "anthropic",
    label: "settings.anthropic",
    eyebrow: "settings.anthropic",
    description: "settings.anthropicDescription",
    keyPlaceholder: "settings.pasteAnthropicKey",
    modelPlaceholder: "settings.enterClaudeModel",
    apiUrlHelp: "settings.anthropicEndpointHelp",
    defaultName: "Anthropic",
    defaultApiUrl: "https://api.anthropic.com",
    apiUrlPlaceholder: "https://api.anthropic.com",
  },
  {
    id: "google_genai",
    label: "settings.gemini",
    eyebrow: "settings.gemini",
    description: "settings.geminiDescription",
    keyPlaceholder: "settings.pasteGeminiKey",
    modelPlaceholder: "settings.enterGeminiModel",
    apiUrlHelp: "settings.geminiEndpointHelp",
    defaultName: "Gemini",
    defaultApiUrl: "https://generativelanguage.googleapis.com",
    apiUrlPlaceholder: "https://generativelanguage.googleapis.com",
  },
];

/** The preset of a provider id; an unknown id gets the OpenAI-compatible row. */
export function providerPreset(id: string): ModelProviderPreset {
  return modelProviderPresets.find((preset) => preset.id === id) ?? modelProviderPresets[0]!;
}

export const isOpenAiCompatible = (id: string) => id === "openai_compatible";

export const presetBaseUrl = (id: string) => providerPreset(id).defaultApiUrl;

/** How a provider is named in the view: every id other than the first two reads as Gemini. */
export function providerLabel(id: string): TranslationKey {
  if (id === "openai_compatible") return "settings.openAiCompatible";
  return id === "anthropic" ? "settings.anthropic" : "settings.gemini";
}

/** A name the user did not choose: empty, or some preset's default name. */
export function isPresetName(name: string): boolean {
  const trimmed = name.trim();
  return trimmed === "" || modelProviderPresets.some((preset) => preset.defaultName === trimmed);
}
