// The events the timeline keeps: no streamed answer text, no status changes, and of an MCP call only the
// outer call (the runtime reports the MCP tool and the inner call that carries it out).
import type { RunEvent } from "../../../foundation/runtime";
import { firstText, toolEventName } from "./payloadFields";

const isToolEvent = (event: RunEvent) => event.kind.startsWith("tool.");
const droppedKinds: ReadonlySet<string> = new Set(["assistant_delta", "run.status"]);

export function filterTimelineEvents(events: readonly RunEvent[]): RunEvent[] {
  const calls = new Map<string, { name: string | null; parent: string | null }>();
  for (const event of events) {
    const id = isToolEvent(event) ? firstText(event.payload, ["tool_call_id"]) : null;
    if (id === null) continue;
    const known = calls.get(id);
    calls.set(id, {
      name: toolEventName(event.payload) ?? known?.name ?? null,
      parent: firstText(event.payload, ["parent_tool_call_id"]) ?? known?.parent ?? null,
    });
  }
  const hidden = new Set<string>();
  for (const [id, call] of calls) {
    const parentName = call.parent !== null ? (calls.get(call.parent)?.name ?? null) : null;
    if (parentName === null || !parentName.startsWith("mcp__") || call.name === null) continue;
    if (call.name === parentName || call.name.startsWith("global_") || call.name.startsWith("project_")) hidden.add(id);
  }
  return events.filter((event) => {
    if (droppedKinds.has(event.kind)) return false;
    if (!isToolEvent(event)) return true;
    const id = firstText(event.payload, ["tool_call_id"]);
    return id === null || !hidden.has(id);
  });
}
