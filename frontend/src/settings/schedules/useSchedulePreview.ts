import { useEffect, useState } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { RuntimeClient } from "../../foundation/runtime";

export interface SchedulePreview {
  /** The runtime's next run times, as it wrote them. */
  runs: readonly string[];
  error: string | null;
}

const nothing: SchedulePreview = { runs: [], error: null };

/** Asks at most once per pause in typing. */
export const previewDelayMs = 350;

/**
 * The next runs that the runtime computes for a cron text in a zone, asked once the text has rested.
 * A blank text clears the preview at once; a newer text cancels the pending request and drops the answer
 * to an older one; the previous list stays while a request is pending.
 */
export function useSchedulePreview(cron: string, timezone: string): SchedulePreview {
  const [preview, setPreview] = useState<SchedulePreview>(nothing);

  useEffect(() => {
    if (!cron.trim()) {
      setPreview(nothing);
      return;
    }
    let current = true;
    const timer = window.setTimeout(() => {
      RuntimeClient.previewSchedule(cron, timezone).then(
        (reply) => {
          if (!current) return;
          const runs = Array.isArray(reply?.next_runs) ? reply.next_runs.filter((run) => typeof run === "string") : [];
          setPreview({ runs, error: null });
        },
        (error: unknown) => current && setPreview({ runs: [], error: errorMessage(error) }),
      );
    }, previewDelayMs);
    return () => {
      current = false;
      window.clearTimeout(timer);
    };
  }, [cron, timezone]);

  return preview;
}
