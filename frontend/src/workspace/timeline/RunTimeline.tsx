// Placeholder for the run timeline: its final props, an empty section marking the run's place.
import { memo } from "react";
import type { ChatDensity } from "../../foundation/appearance/appearanceOptions";
import type { Approval, Run } from "../../foundation/runtime";

export interface RunTimelineProps {
  run: Run;
  approvals: readonly Approval[];
  onOpenPath?(path: string): void;
  density?: ChatDensity;
}

export const RunTimeline = memo(function RunTimeline({ run }: RunTimelineProps) {
  return <section className="run-timeline" data-run-id={run.id} data-placeholder="RunTimeline" />;
});
