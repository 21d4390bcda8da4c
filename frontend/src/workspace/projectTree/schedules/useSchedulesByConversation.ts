// Every schedule, kept current for the conversation rows' markers: read at start, whenever the reload
// key changes, and shortly after workspace events.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { RuntimeClient, subscribeRuntimeEvents, type ScheduledTask } from "../../../foundation/runtime";
import { syncStartDelayMs } from "../../../foundation/runtime/eventSettling";
import { useScheduleActions } from "../../../foundation/schedules/useScheduleActions";
import { pickConversationSchedule } from "./pickConversationSchedule";

export interface SchedulesByConversation {
  byConversation: ReadonlyMap<string, ScheduledTask>;
  busyIds: ReadonlySet<string>;
  toggleEnabled(schedule: ScheduledTask): Promise<void>;
  applyUpdated(schedule: ScheduledTask): void;
  reload(): Promise<void>;
}

export function useSchedulesByConversation(reloadKey: unknown): SchedulesByConversation {
  const [schedules, setSchedules] = useState<readonly ScheduledTask[]>([]);
  // Every read and every local update takes the next number; only the latest read's answer may replace
  // the list, so a late answer never undoes a newer one or a switch the user just made.
  const versionRef = useRef(0);

  const reload = useCallback(async () => {
    const version = ++versionRef.current;
    try {
      const list = await RuntimeClient.schedules();
      if (version === versionRef.current) setSchedules(list);
    } catch {
      // The markers keep the last list until a later read succeeds.
    }
  }, []);

  const applyUpdated = useCallback((updated: ScheduledTask) => {
    versionRef.current += 1;
    setSchedules((list) => list.map((schedule) => (schedule.id === updated.id ? updated : schedule)));
  }, []);

  const { busyIds, toggleEnabled } = useScheduleActions({ onToggled: applyUpdated });

  useEffect(() => {
    void reload();
  }, [reloadKey, reload]);

  useEffect(() => {
    // Events come in bursts; one read after they have settled answers them all.
    let timer: ReturnType<typeof setTimeout> | null = null;
    const unsubscribe = subscribeRuntimeEvents(() => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        void reload();
      }, syncStartDelayMs);
    });
    return () => {
      unsubscribe();
      if (timer !== null) clearTimeout(timer);
    };
  }, [reload]);

  const byConversation = useMemo(() => pickConversationSchedule(schedules), [schedules]);
  return useMemo(
    () => ({ byConversation, busyIds, toggleEnabled, applyUpdated, reload }),
    [byConversation, busyIds, toggleEnabled, applyUpdated, reload],
  );
}
