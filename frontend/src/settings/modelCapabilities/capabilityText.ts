// The capability editor's texts: context window conversions, source labels and the refusal codes it translates.
import { errorMessage } from "../../foundation/errorMessage";
import type { I18nContextValue, TranslationKey } from "../../foundation/i18n/i18nContext";
import { ApiError } from "../../foundation/runtime";

type Translate = I18nContextValue["t"];

/** The runtime's refusal codes of a capability write or reading, with their texts ({model}: the model id). */
export const capabilityErrorKeys: Readonly<Record<string, TranslationKey>> = {
  capability_url_missing: "chat.capabilityErrorUrlMissing",
  capability_key_missing: "chat.capabilityErrorKeyMissing",
  capability_model_not_listed: "chat.capabilityErrorNotListed",
  capability_not_advertised: "chat.capabilityErrorNotAdvertised",
};

/** A failure's text: a listed refusal code's translation, else the message, else the failure as text. */
export function capabilityErrorText(error: unknown, modelId: string, t: Translate): string {
  if (error instanceof ApiError && error.code !== null && Object.hasOwn(capabilityErrorKeys, error.code)) {
    return t(capabilityErrorKeys[error.code]!, { model: modelId });
  }
  return errorMessage(error);
}

const isTokenCount = (value: number) => Number.isSafeInteger(value) && value >= 1;

/** The field text of a stored context window: its digits, or empty for no usable value. */
export function formatContextWindow(value: number | null | undefined): string {
  return typeof value === "number" && isTokenCount(value) ? String(value) : "";
}

/** The context window the field text stands for: null for a blank field, undefined for an invalid text. */
export function parseContextWindow(text: string): number | null | undefined {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const value = Number(trimmed);
  return isTokenCount(value) ? value : undefined;
}

const sourceLabels: Readonly<Record<string, TranslationKey>> = {
  provider: "chat.capabilitySourceProvider",
  manual: "chat.capabilitySourceManual",
};

/** The raw source value a badge shows ("unknown" when absent). */
export const rawSource = (source: string | null | undefined) => source || "unknown";

export function capabilitySourceLabel(source: string | null | undefined, t: Translate): string {
  const raw = rawSource(source);
  return t(Object.hasOwn(sourceLabels, raw) ? sourceLabels[raw]! : "chat.capabilitySourceUnknown");
}
