// The context section's state, held by the settings page so that the field's text outlives a visit.
import { useState } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { useI18n } from "../../foundation/i18n/useI18n";
import { RuntimeClient } from "../../foundation/runtime";
import { type SectionVisit, useSectionEntry } from "../frame/sectionVisit";

/** The field's text for a stored fraction: a whole percentage. */
export function thresholdText(fraction: number): string {
  return String(Math.round(fraction * 100));
}

/** The fraction to store for the field's text, or null unless it is a number above 0 and below 100. */
export function parseThreshold(text: string): number | null {
  const percent = Number(text.trim());
  return Number.isFinite(percent) && percent > 0 && percent < 100 ? percent / 100 : null;
}

export interface ContextSettingsState {
  threshold: string;
  loading: boolean;
  saving: boolean;
  error: string | null;
  setThreshold(text: string): void;
  save(): Promise<void>;
}

export function useContextSettings(visit: SectionVisit): ContextSettingsState {
  const client = RuntimeClient;
  const { t } = useI18n();
  const [threshold, setThreshold] = useState("85");
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useSectionEntry(visit, ["context"], (entry) => {
    setLoading(true);
    client
      .contextSettings()
      .then((settings) => {
        if (!entry.isCurrent()) return;
        setThreshold(thresholdText(settings.auto_compact_threshold));
        setError(null);
      })
      .catch((failure: unknown) => {
        if (entry.isCurrent()) setError(errorMessage(failure));
      })
      .finally(() => {
        if (entry.isCurrent()) setLoading(false);
      });
    return () => setLoading(false);
  });

  const save = async () => {
    const fraction = parseThreshold(threshold);
    if (fraction === null) {
      setError(t("settings.thresholdError"));
      return;
    }
    setSaving(true);
    setError(null);
    try {
      const settings = await client.saveContextSettings({ auto_compact_threshold: fraction });
      setThreshold(thresholdText(settings.auto_compact_threshold));
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setSaving(false);
    }
  };

  return { threshold, loading, saving, error, setThreshold, save };
}
