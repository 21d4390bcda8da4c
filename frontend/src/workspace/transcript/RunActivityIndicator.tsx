// The line that tells the user a run works while it has no timeline to show.
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import { useI18n } from "../../foundation/i18n/useI18n";

const activityTexts: Readonly<Record<string, TranslationKey>> = {
  queued: "chat.queuedRuntime",
  resolving: "chat.startingRuntime",
  running: "chat.modelResponding",
  waiting_approval: "chat.waitingApproval",
  resuming: "chat.resumingApproval",
};

export function runActivityText(status: string | null): TranslationKey {
  return (status !== null ? activityTexts[status] : undefined) ?? "chat.runInProgress";
}

export function RunActivityIndicator({ status }: { status: string | null }) {
  const { t } = useI18n();
  return (
    <div className="run-activity-indicator" role="status" aria-live="polite">
      <span className="pulse" aria-hidden="true" />
      <strong>{t("chat.runActive")}</strong>
      <span>{t(runActivityText(status))}</span>
    </div>
  );
}
