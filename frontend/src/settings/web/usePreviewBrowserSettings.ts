// The preview browser group: the default address of a new web tab, kept in the application settings,
// which also carry the search limit that the Web Access group shows.
import { useState } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { useI18n } from "../../foundation/i18n/useI18n";
import { RuntimeClient } from "../../foundation/runtime";
import { fallbackWebAddress } from "../../foundation/webAddress";
import { type SectionVisit, useSectionEntry } from "../frame/sectionVisit";
import { defaultSearchLimit, savableDefaultWebAddress } from "./webSettingsRules";

export interface PreviewBrowserSettingsState {
  address: string;
  loading: boolean;
  saving: boolean;
  error: string | null;
  setAddress(text: string): void;
  save(): Promise<void>;
}

/** `onSearchLimit` receives the application settings' search limit as the field's text. */
export function usePreviewBrowserSettings(visit: SectionVisit, onSearchLimit: (text: string) => void): PreviewBrowserSettingsState {
  const { t } = useI18n();
  const [address, setAddress] = useState(fallbackWebAddress);
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  // The permissions section reads them too, so that the web section shows them fresh.
  useSectionEntry(visit, ["web", "permissions"], (entry) => {
    setLoading(true);
    RuntimeClient.applicationSettings()
      .then((reply) => {
        if (!entry.isCurrent()) return;
        setAddress(reply.default_web_url ?? "");
        onSearchLimit(reply.web_search_max_calls_per_run ? String(reply.web_search_max_calls_per_run) : defaultSearchLimit);
        setError(null);
      })
      .catch((failure: unknown) => entry.isCurrent() && setError(errorMessage(failure)))
      .finally(() => entry.isCurrent() && setLoading(false));
    return () => setLoading(false);
  });

  return {
    address,
    loading,
    saving,
    error,
    setAddress,
    async save() {
      const valid = savableDefaultWebAddress(address);
      if (valid === null) {
        setError(t("settings.webAddressInvalid"));
        return;
      }
      setSaving(true);
      setError(null);
      try {
        setAddress((await RuntimeClient.saveApplicationSettings({ default_web_url: valid })).default_web_url);
      } catch (failure) {
        setError(errorMessage(failure));
      } finally {
        setSaving(false);
      }
    },
  };
}
