import { useEffect, useState } from "react";
import { errorMessage } from "../../../foundation/errorMessage";
import type { TranslationKey } from "../../../foundation/i18n/i18nContext";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { RuntimeClient, type ScheduledTask, type ScheduledTaskRun } from "../../../foundation/runtime";
import { FormError } from "../../shared/FormError";
import { scheduleDateOptions } from "./scheduleDates";
import "./status.css";

const runStatusKeys: ReadonlyMap<string, TranslationKey> = new Map([
  ["succeeded", "schedules.runSucceeded"],
  ["failed", "chat.turnProcessFailed"],
  ["cancelled", "chat.turnProcessStopped"],
  ["interrupted", "chat.turnProcessInterrupted"],
  ["waiting_approval", "chat.waitingApproval"],
]);

type RunsState = { kind: "loading" } | { kind: "failed"; message: string } | { kind: "loaded"; runs: ScheduledTaskRun[] };

/** A task's recent runs, loaded each time it is shown and again for another task. */
export function ScheduleRuns({ schedule }: { schedule: ScheduledTask }) {
  const { t, formatDateTime } = useI18n();
  const [state, setState] = useState<RunsState>({ kind: "loading" });
  const taskId = schedule.id;

  useEffect(() => {
    let current = true;
    setState({ kind: "loading" });
    RuntimeClient.scheduleRuns(taskId, 10).then(
      (runs) => current && setState({ kind: "loaded", runs }),
      (error: unknown) => current && setState({ kind: "failed", message: errorMessage(error) }),
    );
    return () => {
      current = false;
    };
  }, [taskId]);

  return (
    <div className="schedule-runs">
      <strong>{t("schedules.runs")}</strong>
      <p className="schedule-runs-hint">{t("schedules.runsHint")}</p>
      {state.kind === "failed" && <FormError message={state.message} />}
      {state.kind === "loading" && <p className="schedule-runs-note">{t("common.loading")}</p>}
      {state.kind === "loaded" && state.runs.length === 0 && <p className="schedule-runs-note">{t("schedules.runsEmpty")}</p>}
      {state.kind === "loaded" && state.runs.length > 0 && (
        <ul>
          {state.runs.map((run) => {
            const time = run.finished_at ?? run.started_at;
            return (
              <li key={run.id}>
                <span className={`schedule-run-status ${run.status}`}>{t(runStatusKeys.get(run.status) ?? "chat.turnProcessActive")}</span>
                {time && <time dateTime={time}>{formatDateTime(time, scheduleDateOptions)}</time>}
                {run.error_message && <span className="schedule-run-error">{run.error_message}</span>}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
