// The events a timeline shows: read live from the run's stream while the run is active, else loaded once
// from the run's stored log when the timeline is first expanded.
import { useEffect, useRef, useState } from "react";
import { errorMessage } from "../../../foundation/errorMessage";
import { RuntimeClient, type RunEvent, type RunEventLog } from "../../../foundation/runtime";
import { runStreamHub, type RunStreamHub } from "../../runs/runStreams";

export interface RunEventSources {
  hub: Pick<RunStreamHub, "subscribe">;
  loadLog(runId: string): Promise<RunEventLog>;
}

const pageSources: RunEventSources = { hub: runStreamHub, loadLog: (runId) => RuntimeClient.runEventLog(runId) };

export interface RunTimelineEvents {
  events: RunEvent[];
  loaded: boolean;
  loading: boolean;
  loadError: string | null;
}

/** Appends an event unless one with its sequence is already held; a replayed stream repeats them. */
export function appendRunEvent(events: RunEvent[], event: RunEvent): RunEvent[] {
  if (event.sequence !== null && events.some((held) => held.sequence === event.sequence)) return events;
  return [...events, event];
}

export function useRunTimelineEvents(runId: string, status: string, active: boolean, expanded: boolean, sources: RunEventSources = pageSources): RunTimelineEvents {
  const [events, setEvents] = useState<RunEvent[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  // Raised on every change of run or status and on unmount: a log answer for an older generation is dropped.
  const generation = useRef(0);
  const logRequested = useRef(false);

  useEffect(
    () => () => {
      generation.current += 1;
      logRequested.current = false;
    },
    [runId, status],
  );

  useEffect(() => {
    if (!active) return;
    setLoading(true);
    setLoadError(null);
    const subscription = sources.hub.subscribe(runId, (event) => {
      if (event.kind === "end") {
        setLoaded(true);
        setLoading(false);
      } else {
        setEvents((held) => appendRunEvent(held, event));
      }
    });
    return () => subscription.close();
  }, [runId, status, active, sources]);

  useEffect(() => {
    if (active || !expanded || loaded || logRequested.current) return;
    logRequested.current = true;
    const requestedIn = generation.current;
    const current = () => generation.current === requestedIn;
    setLoading(true);
    sources
      .loadLog(runId)
      .then(
        (log) => {
          if (current()) setEvents(log.events);
        },
        (error: unknown) => {
          if (current()) setLoadError(errorMessage(error));
        },
      )
      .finally(() => {
        if (!current()) return;
        setLoaded(true);
        setLoading(false);
      });
  }, [runId, active, expanded, loaded, sources]);

  return { events, loaded, loading, loadError };
}
