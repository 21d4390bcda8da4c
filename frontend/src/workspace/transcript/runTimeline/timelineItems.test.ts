import { ev, enT, tool } from "./testing/timelineFixtures";
import { liveReasoningKey, sortTimelineItems, timelineItems } from "./timelineItems";
import { newToolRow } from "./buildToolRows";

const row = newToolRow;

describe("the process items", () => {
  it("sort by sequence, keeping rows, notes and reasoning in that order at equal sequences", () => {
    const items = sortTimelineItems([row("c9", 9), row("c5", 5)], [ev("model_usage", 5), ev("error", 2)], [{ seq: 5, key: "reasoning:5", text: "t" }]);
    expect(items.map((item) => item.key)).toEqual(["note:2", "call:c5", "note:5", "reasoning:5", "call:c9"]);
  });

  it("key notes without a sequence by their kind", () => {
    expect(sortTimelineItems([], [ev("context_compacted", null)], []).map((item) => item.key)).toEqual(["note:context_compacted"]);
  });

  it("come from the events: calls, notes and reasoning, without what is held but not shown", () => {
    const events = [
      ev("run.status", 1, { status: "running" }),
      ev("runtime", 2, { phase: "agent_loaded", name: "a" }),
      ev("assistant_reasoning", 3, { text: "Think" }),
      tool("started", 4, "c1", "ls"),
      ev("assistant.segment", 5),
      ev("capability.snapshot.updated", 6),
      tool("completed", 7, "c1", "ls"),
      ev("assistant_delta", 8, { text: "x" }),
      ev("context_summary", 9),
      ev("model_usage", 10, { total_tokens: 5 }),
      ev("completed", 11),
    ];
    expect(timelineItems(events, enT).map((item) => item.key)).toEqual(["note:2", "reasoning:3", "call:c1", "note:10"]);
  });

  it.each([
    [true, "reasoning:8"],
    [false, null],
  ])("name the last reasoning block live while the run is active: %s", (active, expected) => {
    const items = timelineItems([ev("assistant_reasoning", 2, { text: "a" }), tool("started", 3, "c1", "ls"), ev("assistant_reasoning", 8, { text: "b" })], enT);
    expect(liveReasoningKey(items, active)).toBe(expected);
  });
});
