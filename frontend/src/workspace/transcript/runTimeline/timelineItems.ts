// The process list: tool rows, notes and reasoning blocks in the order the run produced them.
import type { RunEvent } from "../../../foundation/runtime";
import { buildToolRows } from "./buildToolRows";
import { collectReasoning } from "./collectReasoning";
import { isNoteEvent } from "./describeRunEvent";
import { filterTimelineEvents } from "./filterTimelineEvents";
import { unsequenced, type ReasoningBlock, type TimelineItem, type ToolRow, type Translate } from "./timelineTypes";

export const rowItemKey = (row: ToolRow) => `call:${row.callId}`;
export const noteItemKey = (event: RunEvent) => `note:${event.sequence ?? event.kind}`;

/** Sorted by sequence; the sort is stable, so at equal sequences rows come before notes, notes before reasoning. */
export function sortTimelineItems(rows: readonly ToolRow[], notes: readonly RunEvent[], reasoning: readonly ReasoningBlock[]): TimelineItem[] {
  const items: TimelineItem[] = [
    ...rows.map((row) => ({ seq: row.seq, key: rowItemKey(row), row })),
    ...notes.map((event) => ({ seq: event.sequence ?? unsequenced, key: noteItemKey(event), event })),
    ...reasoning.map((block) => ({ seq: block.seq, key: block.key, reasoning: block })),
  ];
  return items.sort((a, b) => a.seq - b.seq);
}

export function timelineItems(events: readonly RunEvent[], t: Translate): TimelineItem[] {
  const kept = filterTimelineEvents(events);
  return sortTimelineItems(buildToolRows(kept, t), kept.filter(isNoteEvent), collectReasoning(kept));
}

/** The block still being written: the last one while the run is active. */
export function liveReasoningKey(items: readonly TimelineItem[], active: boolean): string | null {
  return active ? (items.findLast((item) => item.reasoning !== undefined)?.key ?? null) : null;
}
