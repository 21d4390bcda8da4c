import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { errorMessage } from "../../../foundation/errorMessage";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { type Project, RuntimeClient, type ScheduledTask, subscribeRuntimeEvents } from "../../../foundation/runtime";

/** A burst of workspace events becomes one quiet load this long after the last of them. */
export const quietLoadDelayMs = 200;

export interface ScheduleList {
  tasks: readonly ScheduledTask[];
  projects: readonly Project[];
  /** Until the first load that is not quiet has ended. */
  loading: boolean;
  error: string | null;
  setError(message: string | null): void;
  /** Loads both lists; a quiet load fails silently. */
  load(quiet: boolean): void;
  /** A task changed here: it replaces the one with its id, or is appended. */
  put(task: ScheduledTask): void;
  drop(task: ScheduledTask): void;
}

/**
 * Every scheduled task with the active projects, kept current by a quiet load after workspace events.
 * An answer older than what is shown is dropped, and a change made here makes loads already under way
 * stale, so a late answer never undoes what the user just did.
 */
export function useScheduleList(): ScheduleList {
  const { t } = useI18n();
  // The load outlives a change of language; its error line takes the language of the moment.
  const translate = useRef(t);
  useLayoutEffect(() => {
    translate.current = t;
  });
  const [tasks, setTasks] = useState<readonly ScheduledTask[]>([]);
  const [projects, setProjects] = useState<readonly Project[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  // Loads are numbered; an answer older than the state already shown is dropped.
  const lastLoad = useRef(0);
  const shownLoad = useRef(0);
  const mounted = useRef(true);

  const load = useCallback(
    (quiet: boolean) => {
      const request = ++lastLoad.current;
      const newer = () => mounted.current && request > shownLoad.current;
      Promise.all([RuntimeClient.schedules(), RuntimeClient.projects("active")]).then(
        ([loadedTasks, loadedProjects]) => {
          if (newer()) {
            shownLoad.current = request;
            setTasks(loadedTasks);
            setProjects(loadedProjects);
            setError(null);
          }
          if (!quiet && mounted.current) setLoading(false);
        },
        (failure: unknown) => {
          if (quiet || !mounted.current) return;
          if (newer()) setError(translate.current("schedules.loadFailed", { message: errorMessage(failure) }));
          setLoading(false);
        },
      );
    },
    [],
  );

  useEffect(() => {
    mounted.current = true;
    load(false);
    let timer: number | undefined;
    const unsubscribe = subscribeRuntimeEvents(() => {
      window.clearTimeout(timer);
      timer = window.setTimeout(() => load(true), quietLoadDelayMs);
    });
    return () => {
      mounted.current = false;
      window.clearTimeout(timer);
      unsubscribe();
    };
  }, [load]);

  // A change made here is newer than every load under way.
  const put = useCallback((task: ScheduledTask) => {
    shownLoad.current = ++lastLoad.current;
    setTasks((list) => (list.some((entry) => entry.id === task.id) ? list.map((entry) => (entry.id === task.id ? task : entry)) : [...list, task]));
  }, []);

  const drop = useCallback((task: ScheduledTask) => {
    shownLoad.current = ++lastLoad.current;
    setTasks((list) => list.filter((entry) => entry.id !== task.id));
  }, []);

  return { tasks, projects, loading, error, setError, load, put, drop };
}
