import { MessageSquare, Play, RotateCcwClock, Trash2 } from "lucide-react";
import { useState, type ReactNode } from "react";
import { Button } from "../../../foundation/controls/Button";
import { errorMessage } from "../../../foundation/errorMessage";
import type { TranslationKey } from "../../../foundation/i18n/i18nContext";
import { useI18n } from "../../../foundation/i18n/useI18n";
import type { ScheduledTask, ScheduleOutcome } from "../../../foundation/runtime";
import { FormError } from "../../shared/FormError";
import { scheduleDateOptions } from "./scheduleDates";
import { ScheduleRuns } from "./ScheduleRuns";
import { ScheduleToggle } from "./ScheduleToggle";
import type { ScheduleActions } from "../../../foundation/schedules/useScheduleActions";
import "./status.css";

const outcomeKeys: Partial<Record<ScheduleOutcome, TranslationKey>> = {
  needs_approval: "schedules.outcome.needsApproval",
  failed: "schedules.outcome.failed",
  running: "schedules.outcome.running",
};

export interface ScheduleItemMetaProps {
  schedule: ScheduledTask;
  actions: ScheduleActions;
  onError(message: string | null): void;
  onOpenChat?(): void;
  /** Buttons placed before "Delete". */
  extraActions?: ReactNode;
  showSwitch?: boolean;
  error?: string | null;
}

/** Where a task stands (next run, last start, last run's outcome, reasons) and what can be done with it. */
export function ScheduleItemMeta({
  schedule,
  actions,
  onError,
  onOpenChat,
  extraActions,
  showSwitch = false,
  error = null,
}: ScheduleItemMetaProps) {
  const { t, formatDateTime } = useI18n();
  const [showRuns, setShowRuns] = useState(false);
  const busy = actions.busyIds.has(schedule.id);
  const runStillGoing = schedule.outcome === "running" || schedule.outcome === "needs_approval";
  const outcomeKey = schedule.outcome ? outcomeKeys[schedule.outcome] : undefined;
  const formatDate = (value: string) => formatDateTime(value, scheduleDateOptions);

  const act = (action: (task: ScheduledTask) => Promise<void>) => () => {
    onError(null);
    action(schedule).catch((failure: unknown) => onError(errorMessage(failure)));
  };

  const runNowTooltip = !schedule.chat_active
    ? t("schedules.chatInactiveHint")
    : runStillGoing
      ? t("schedules.runNowBlocked")
      : undefined;

  return (
    <>
      <div className="schedule-item-meta">
        <span className="schedule-next-run">
          {schedule.enabled ? t("schedules.nextRun", { time: formatDate(schedule.next_run_at) }) : t("schedules.nextRunOff")}
        </span>
        <span className={`schedule-status ${schedule.last_status ?? "none"}`}>
          {schedule.last_status ? t(`schedules.status.${schedule.last_status}`) : t("schedules.neverRun")}
          {schedule.last_run_at && ` · ${formatDate(schedule.last_run_at)}`}
        </span>
        {outcomeKey && (
          <span className={`schedule-attention ${schedule.outcome}`} role="status">
            {t(outcomeKey)}
          </span>
        )}
      </div>
      {!schedule.chat_active && (
        <p className="schedule-reason" role="status">
          {t("schedules.chatInactive")}
        </p>
      )}
      {schedule.last_error && (
        <p className="schedule-reason" role="status">
          {schedule.last_error}
        </p>
      )}
      <FormError message={error} />
      {showSwitch && <ScheduleToggle schedule={schedule} actions={actions} onError={onError} label />}
      <div className="schedule-item-actions">
        <Button
          small
          disabled={busy || !schedule.chat_active || runStillGoing}
          title={runNowTooltip}
          onClick={act(actions.runNow)}
        >
          <Play aria-hidden size={14} />
          {t("schedules.runNow")}
        </Button>
        <Button small aria-expanded={showRuns} onClick={() => setShowRuns((shown) => !shown)}>
          <RotateCcwClock aria-hidden size={14} />
          {t("schedules.runs")}
        </Button>
        {onOpenChat && (
          <Button small onClick={onOpenChat}>
            <MessageSquare aria-hidden size={14} />
            {t("schedules.openChat")}
          </Button>
        )}
        {extraActions}
        <Button variant="danger" small disabled={busy} onClick={act(actions.remove)}>
          <Trash2 aria-hidden size={14} />
          {t("common.delete")}
        </Button>
      </div>
      {showRuns && <ScheduleRuns schedule={schedule} />}
    </>
  );
}
