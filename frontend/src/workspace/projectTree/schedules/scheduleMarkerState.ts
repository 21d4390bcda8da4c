import type { ScheduledTask } from "../../../foundation/runtime";

export type ScheduleMarkerState = "disabled" | "running" | "attention" | "idle";

export function scheduleMarkerState(schedule: Pick<ScheduledTask, "enabled" | "outcome">): ScheduleMarkerState {
  if (!schedule.enabled) return "disabled";
  if (schedule.outcome === "running") return "running";
  if (schedule.outcome === "needs_approval" || schedule.outcome === "failed") return "attention";
  return "idle";
}
