// One row per tool call, from the call's started, completed and failed events.
import type { RunEvent } from "../../../foundation/runtime";
import { firstText, toolCallId, toolEventError, toolEventLabel, toolInputSummary, toolRowAgentLabel } from "./payloadFields";
import { cachedToolDetail } from "./toolDetail";
import { unsequenced, type ToolRow, type Translate } from "./timelineTypes";

export const maxToolNestingDepth = 5;

/**
 * Keys for calls that come without an id: per label, a start opens a key and any later event of that
 * label takes the oldest open one, so calls of one tool pair first in, first out.
 */
export function toolCallQueue() {
  const queues = new Map<string, { opened: number; open: string[] }>();
  const openKey = (label: string) => {
    const queue = queues.get(label) ?? { opened: 0, open: [] };
    queues.set(label, queue);
    queue.opened += 1;
    return { queue, key: `${label}#${queue.opened}` };
  };
  return {
    keyFor(label: string, started: boolean): string {
      if (started) {
        const { queue, key } = openKey(label);
        queue.open.push(key);
        return key;
      }
      return queues.get(label)?.open.shift() ?? openKey(label).key;
    },
  };
}

/** A call seen for the first time: running, with nothing known of it yet. */
export function newToolRow(callId: string, seq: number): ToolRow {
  return {
    callId,
    seq,
    name: null,
    detail: null,
    agent: null,
    status: "running",
    durationMs: null,
    inputSummary: null,
    error: null,
    depth: 0,
    parent: null,
  };
}

/** The rows above `row`, nearest first, through rows that exist and never twice. */
function* ancestors(row: ToolRow, rows: ReadonlyMap<string, ToolRow>): Generator<ToolRow> {
  const seen = new Set([row.callId]);
  let current = row;
  while (current.parent !== null && !seen.has(current.parent)) {
    const parent = rows.get(current.parent);
    if (!parent) return;
    seen.add(parent.callId);
    yield parent;
    current = parent;
  }
}

export function buildToolRows(events: readonly RunEvent[], t: Translate): ToolRow[] {
  const rows = new Map<string, ToolRow>();
  const queue = toolCallQueue();
  for (const event of events) {
    if (!event.kind.startsWith("tool.")) continue;
    const { payload } = event;
    const key = toolCallId(payload) ?? queue.keyFor(toolEventLabel(payload) ?? "tool", event.kind === "tool.started");
    let row = rows.get(key);
    if (!row) {
      row = newToolRow(key, event.sequence ?? unsequenced);
      rows.set(key, row);
    }
    row.detail = cachedToolDetail(payload) ?? row.detail;
    row.parent = firstText(payload, ["parent_tool_call_id"]) ?? row.parent;
    row.name ??= toolEventLabel(payload);
    row.agent ??= toolRowAgentLabel(payload, t);
    row.inputSummary ??= toolInputSummary(payload);
    if (event.kind === "tool.completed") {
      row.status = "completed";
      if (typeof payload.duration_ms === "number" && payload.duration_ms >= 0) row.durationMs = payload.duration_ms;
    } else if (event.kind === "tool.failed") {
      row.status = "failed";
      row.error = toolEventError(payload);
    }
  }
  for (const row of rows.values()) {
    let depth = 0;
    for (const _ of ancestors(row, rows)) {
      if (++depth === maxToolNestingDepth) break;
    }
    row.depth = depth;
    if (row.agent === null) {
      const underTask = [...ancestors(row, rows)].some((ancestor) => ancestor.name === "task");
      row.agent = underTask ? t("chat.childAgent") : row.name === "task" ? t("chat.parentAgent") : null;
    }
  }
  return [...rows.values()];
}
