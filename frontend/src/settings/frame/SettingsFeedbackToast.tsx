// The short-lived toast that confirms a successful settings write, raised by the runtime client.
import { Check } from "lucide-react";
import { useEffect, useState } from "react";
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import { useI18n } from "../../foundation/i18n/useI18n";
import { SETTINGS_FEEDBACK_EVENT } from "../../foundation/runtime";

export const feedbackVisibleMs = 3_000;

/** The detail of the last feedback event, until `feedbackVisibleMs` after the last one. */
export function useSettingsFeedback(): string | null {
  const [kind, setKind] = useState<string | null>(null);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const show = (event: Event) => {
      setKind(String((event as CustomEvent<unknown>).detail));
      clearTimeout(timer);
      timer = setTimeout(() => setKind(null), feedbackVisibleMs);
    };
    window.addEventListener(SETTINGS_FEEDBACK_EVENT, show);
    return () => {
      window.removeEventListener(SETTINGS_FEEDBACK_EVENT, show);
      clearTimeout(timer);
    };
  }, []);
  return kind;
}

function feedbackText(kind: string): TranslationKey {
  if (kind === "saved") return "settings.saved";
  if (kind === "deleted") return "settings.deleted";
  return "settings.actionCompleted";
}

export function SettingsFeedbackToast() {
  const { t } = useI18n();
  const kind = useSettingsFeedback();
  if (kind === null) return null;
  return (
    <div className="settings-action-feedback" role="status" aria-live="polite">
      <Check size={16} aria-hidden="true" />
      <span>{t(feedbackText(kind))}</span>
    </div>
  );
}
