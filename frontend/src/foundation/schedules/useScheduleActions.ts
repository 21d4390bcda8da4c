import { useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { useI18n } from "../i18n/useI18n";
import { RuntimeClient, type ScheduledTask } from "../runtime";

export interface ScheduleActionCallbacks {
  /** The task as the runtime answered after its switch changed. */
  onToggled?(task: ScheduledTask): void;
  /** A run was requested; receives the task it was requested for. */
  onStarted?(task: ScheduledTask): void;
  onDeleted?(task: ScheduledTask): void;
}

export interface ScheduleActions {
  /** The ids of the tasks with an action under way in this instance. */
  busyIds: ReadonlySet<string>;
  toggleEnabled(task: ScheduledTask): Promise<void>;
  runNow(task: ScheduledTask): Promise<void>;
  /** Asks first; declined, nothing is sent. */
  remove(task: ScheduledTask): Promise<void>;
}

/**
 * The three actions on a scheduled task, each marking the task busy until it ends. Failures are not
 * caught: the returned promise rejects with the runtime client's error, for the caller to show.
 */
export function useScheduleActions(callbacks: ScheduleActionCallbacks = {}): ScheduleActions {
  const { t } = useI18n();
  const [busyIds, setBusyIds] = useState<ReadonlySet<string>>(() => new Set());
  const latest = useRef(callbacks);
  useLayoutEffect(() => {
    latest.current = callbacks;
  });

  const whileBusy = useCallback(async (id: string, action: () => Promise<void>) => {
    // Rendered at once, so the task's controls read busy while the blocking delete prompt is open.
    flushSync(() => setBusyIds((ids) => new Set(ids).add(id)));
    try {
      await action();
    } finally {
      setBusyIds((ids) => {
        const next = new Set(ids);
        next.delete(id);
        return next;
      });
    }
  }, []);

  const toggleEnabled = useCallback(
    (task: ScheduledTask) =>
      whileBusy(task.id, async () => {
        const updated = await RuntimeClient.updateSchedule(task.id, { enabled: !task.enabled });
        latest.current.onToggled?.(updated);
      }),
    [whileBusy],
  );

  const runNow = useCallback(
    (task: ScheduledTask) =>
      whileBusy(task.id, async () => {
        await RuntimeClient.runScheduleNow(task.id);
        latest.current.onStarted?.(task);
      }),
    [whileBusy],
  );

  const remove = useCallback(
    (task: ScheduledTask) =>
      whileBusy(task.id, async () => {
        if (!window.confirm(t("schedules.deleteConfirm"))) return;
        await RuntimeClient.deleteSchedule(task.id);
        latest.current.onDeleted?.(task);
      }),
    [t, whileBusy],
  );

  return useMemo(() => ({ busyIds, toggleEnabled, runNow, remove }), [busyIds, toggleEnabled, runNow, remove]);
}
