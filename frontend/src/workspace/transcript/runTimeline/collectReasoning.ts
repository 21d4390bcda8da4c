// The agent's reasoning as blocks: consecutive reasoning events form one block.
import type { RunEvent } from "../../../foundation/runtime";
import { unsequenced, type ReasoningBlock } from "./timelineTypes";

/** Run on filtered events: without the answer's deltas between them, reasoning split by streamed text joins. */
export function collectReasoning(events: readonly RunEvent[]): ReasoningBlock[] {
  const blocks: ReasoningBlock[] = [];
  let previous: RunEvent | null = null;
  for (const event of events) {
    const text = event.kind === "assistant_reasoning" ? event.payload.text : undefined;
    if (typeof text === "string" && text !== "") {
      const last = blocks.at(-1);
      if (previous?.kind === "assistant_reasoning" && last) {
        last.text += text;
      } else {
        const seq = event.sequence ?? unsequenced;
        blocks.push({ seq, key: `reasoning:${event.sequence ?? blocks.length}`, text });
      }
    }
    previous = event;
  }
  return blocks;
}
