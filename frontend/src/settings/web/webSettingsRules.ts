// The web section's checks and the body of its web settings save.
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import type { WebSearchProvider, WebSettingsWrite } from "../../foundation/runtime";
import { isWebAddress } from "../../foundation/webAddress";
import type { SecretField } from "../shared/secretField/useSecretField";

export const defaultSearchLimit = "8";

export interface WebSearchProviderEntry {
  id: WebSearchProvider;
  /** The provider's own name, the same in every language. */
  name: string;
  /** Where its link leads: the home page, the sign-in page or the API-key page. */
  page: string;
  linkLabel: TranslationKey;
}

export const webSearchProviders: readonly WebSearchProviderEntry[] = [
  { id: "duckduckgo", name: "DuckDuckGo", page: "https://duckduckgo.com/", linkLabel: "settings.duckduckgoHomepage" },
  { id: "tavily", name: "Tavily", page: "https://app.tavily.com/sign-in", linkLabel: "settings.tavilySignup" },
  { id: "deepseek", name: "DeepSeek", page: "https://platform.deepseek.com/api_keys", linkLabel: "settings.deepseekSignup" },
];

export const providerEntry = (id: WebSearchProvider) => webSearchProviders.find((entry) => entry.id === id) ?? webSearchProviders[0]!;

/** The search limit to save for the typed text, or null unless it is a whole number from 1 to 50. */
export function parseSearchLimit(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const limit = Number(trimmed);
  return Number.isInteger(limit) && limit >= 1 && limit <= 50 ? limit : null;
}

/**
 * The default web address to save for the typed text (trimmed), or null when it may not be saved: an
 * empty text is kept (a new web tab then opens empty), anything else must be an http or https address.
 */
export function savableDefaultWebAddress(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === "" || isWebAddress(trimmed) ? trimmed : null;
}

type KeyField = Pick<SecretField, "typedKey" | "armed">;

/** Both keys go by the same rules whatever provider is chosen: a typed key is sent, a masked one never. */
export function webSettingsBody(
  provider: WebSearchProvider,
  limit: number,
  keys: { tavily: KeyField; deepseek: KeyField },
): WebSettingsWrite {
  const body: WebSettingsWrite = { provider, max_search_calls_per_run: limit };
  const tavily = keys.tavily.typedKey?.trim();
  if (tavily) body.tavily_api_key = tavily;
  if (keys.tavily.armed) body.clear_tavily_api_key = true;
  const deepseek = keys.deepseek.typedKey?.trim();
  if (deepseek) body.deepseek_api_key = deepseek;
  if (keys.deepseek.armed) body.clear_deepseek_api_key = true;
  return body;
}
