// The run of a conversation that is being worked on now, or waits next.
import type { Run } from "../../foundation/runtime";
import { activeRunStatuses, inProgressRunStatuses } from "./runStatuses";

/** Runs come newest first, so this is the newest run in progress, else the newest queued one. */
export function currentActiveRun<T extends Pick<Run, "id" | "status">>(runs: readonly T[]): T | null {
  return runs.find((run) => inProgressRunStatuses.has(run.status)) ?? runs.find((run) => activeRunStatuses.has(run.status)) ?? null;
}

export function currentActiveRunId(runs: readonly Run[]): string | null {
  return currentActiveRun(runs)?.id ?? null;
}
