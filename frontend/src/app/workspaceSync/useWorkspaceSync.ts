// Keeps the workspace in step with changes made outside this page: one sync at a time, started 200 ms
// after the last request, by workspace events, focus, coming online, becoming visible and once a minute.
import { useEffect, useRef } from "react";
import { subscribeRuntimeEvents } from "../../foundation/runtime";
import { syncStartDelayMs } from "../../foundation/runtime/eventSettling";

export const syncTimeLimitMs = 15_000;
export const periodicSyncMs = 60_000;
export const SYNC_TIMEOUT_MESSAGE = "Workspace sync timed out";

export type WorkspaceSyncCallback = (isCurrent: () => boolean) => Promise<void>;

/** Runs `callback` whenever the workspace may have changed elsewhere, while `sessionKey` is set. Any
 * change of `sessionKey` or `context` starts afresh, and a sync begun before it applies nothing. */
export function useWorkspaceSync(sessionKey: string | null, context: string, callback: WorkspaceSyncCallback): void {
  const latest = useRef({ sessionKey, context, callback });
  latest.current = { sessionKey, context, callback };
  /** Where workspace events go: the request of the instance of the current `sessionKey` and `context`. */
  const requestRef = useRef<(() => void) | null>(null);
  const enabled = sessionKey !== null;

  useEffect(() => {
    if (sessionKey === null) return;
    let active = true;
    let running = false;
    let dirty = false;
    let generation = 0;
    let startTimer: ReturnType<typeof setTimeout> | null = null;

    const hidden = () => document.visibilityState === "hidden";
    const scheduleStart = () => {
      startTimer = setTimeout(start, syncStartDelayMs);
    };
    const request = () => {
      generation += 1;
      dirty = true;
      if (startTimer !== null) clearTimeout(startTimer);
      startTimer = null;
      if (!running) scheduleStart();
    };

    async function start() {
      startTimer = null;
      if (!active || running || hidden()) return;
      running = true;
      dirty = false;
      const started = generation;
      const isCurrent = () =>
        active && generation === started && latest.current.sessionKey === sessionKey && latest.current.context === context;
      let limit: ReturnType<typeof setTimeout> | undefined;
      const timeLimit = new Promise<never>((_resolve, reject) => {
        limit = setTimeout(() => {
          generation += 1;
          reject(new Error(SYNC_TIMEOUT_MESSAGE));
        }, syncTimeLimitMs);
      });
      try {
        await Promise.race([latest.current.callback(isCurrent), timeLimit]);
      } catch {
        // A failed or late sync changes nothing; the next trigger tries again.
      } finally {
        clearTimeout(limit);
        running = false;
        if (active && dirty) scheduleStart();
      }
    }

    const requestWhileVisible = () => {
      if (!hidden()) request();
    };
    requestRef.current = request;
    const periodic = setInterval(requestWhileVisible, periodicSyncMs);
    window.addEventListener("focus", requestWhileVisible);
    window.addEventListener("online", requestWhileVisible);
    document.addEventListener("visibilitychange", requestWhileVisible);

    return () => {
      active = false;
      if (startTimer !== null) clearTimeout(startTimer);
      clearInterval(periodic);
      if (requestRef.current === request) requestRef.current = null;
      window.removeEventListener("focus", requestWhileVisible);
      window.removeEventListener("online", requestWhileVisible);
      document.removeEventListener("visibilitychange", requestWhileVisible);
    };
  }, [sessionKey, context]);

  // One subscription while the sync is on, not one per instance: each new subscription would reopen the
  // page's shared workspace stream and lose the events sent while it reconnects.
  useEffect(() => {
    if (!enabled) return;
    return subscribeRuntimeEvents((event) => {
      if (event.kind.startsWith("workspace.")) requestRef.current?.();
    });
  }, [enabled]);
}
