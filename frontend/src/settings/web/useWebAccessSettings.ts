// The Web Access group: the search provider, its API keys and the per-run search limit.
import { useState } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { useI18n } from "../../foundation/i18n/useI18n";
import { RuntimeClient, type WebSearchProvider, type WebSettings } from "../../foundation/runtime";
import { openWebAddress } from "../../foundation/webAddress";
import { type SectionVisit, useSectionEntry } from "../frame/sectionVisit";
import { type SecretField, useSecretField } from "../shared/secretField/useSecretField";
import { defaultSearchLimit, parseSearchLimit, providerEntry, webSettingsBody } from "./webSettingsRules";

export interface WebAccessSettingsState {
  provider: WebSearchProvider;
  /** The search limit field as typed. */
  limit: string;
  loading: boolean;
  saving: boolean;
  error: string | null;
  tavily: SecretField;
  deepseek: SecretField;
  setProvider(provider: WebSearchProvider): void;
  setLimit(text: string): void;
  save(): Promise<void>;
  openProviderPage(): void;
}

export function useWebAccessSettings(visit: SectionVisit): WebAccessSettingsState {
  const { t } = useI18n();
  const [provider, setProvider] = useState<WebSearchProvider>("duckduckgo");
  const [limit, setLimit] = useState(defaultSearchLimit);
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const onError = (failure: unknown) => setError(errorMessage(failure));
  const tavily = useSecretField({
    identity: "tavily",
    readStored: async () => (await RuntimeClient.tavilyApiKey()).api_key,
    onError,
  });
  const deepseek = useSecretField({
    identity: "deepseek",
    readStored: async () => (await RuntimeClient.deepseekApiKey()).api_key,
    onError,
  });

  // After a load and after a save: every key field stands for what is stored now.
  const takeStored = (reply: WebSettings) => {
    setLimit(String(reply.max_search_calls_per_run));
    tavily.reset(reply.tavily_api_key_configured, reply.tavily_api_key_length);
    deepseek.reset(reply.deepseek_api_key_configured === true, reply.deepseek_api_key_length ?? 0);
  };

  useSectionEntry(visit, ["web"], (entry) => {
    setLoading(true);
    RuntimeClient.webSettings()
      .then((reply) => {
        if (!entry.isCurrent()) return;
        setProvider(reply.provider);
        takeStored(reply);
        setError(null);
      })
      .catch((failure: unknown) => entry.isCurrent() && setError(errorMessage(failure)))
      .finally(() => entry.isCurrent() && setLoading(false));
    return () => setLoading(false);
  });

  return {
    provider,
    limit,
    loading,
    saving,
    error,
    tavily,
    deepseek,
    setProvider,
    setLimit,
    async save() {
      const parsed = parseSearchLimit(limit);
      if (parsed === null) {
        setError(t("settings.webSearchLimitError"));
        return;
      }
      setSaving(true);
      setError(null);
      try {
        // The provider keeps the user's choice: only the stored state comes back from the reply.
        takeStored(await RuntimeClient.saveWebSettings(webSettingsBody(provider, parsed, { tavily, deepseek })));
      } catch (failure) {
        setError(errorMessage(failure));
      } finally {
        setSaving(false);
      }
    },
    openProviderPage() {
      setError(null);
      openWebAddress(providerEntry(provider).page).catch(onError);
    },
  };
}
