import { collectReasoning } from "./collectReasoning";
import { filterTimelineEvents } from "./filterTimelineEvents";
import { ev, tool } from "./testing/timelineFixtures";

describe("collectReasoning", () => {
  it("joins reasoning split by streamed answer text into one block", () => {
    const events = [
      ev("assistant_reasoning", 1, { text: "Reading. " }),
      ev("assistant_delta", 2, { text: "Hello" }),
      ev("assistant_reasoning", 3, { text: "Then writing." }),
    ];
    expect(collectReasoning(filterTimelineEvents(events))).toEqual([{ seq: 1, key: "reasoning:1", text: "Reading. Then writing." }]);
  });

  it("starts a new block after another event; an empty text starts nothing but counts as the event before", () => {
    const events = [
      ev("assistant_reasoning", 1, { text: "" }),
      ev("assistant_reasoning", 2, { text: "A" }),
      tool("started", 3, "c1", "ls"),
      ev("assistant_reasoning", 4, { text: "" }),
      ev("assistant_reasoning", 5, { text: "B" }),
      ev("assistant_reasoning", null, { text: "C" }),
      ev("model_usage", 6),
      ev("assistant_reasoning", null, { text: "D" }),
      ev("assistant_reasoning", 7, { text: 3 }),
    ];
    expect(collectReasoning(events)).toEqual([
      { seq: 2, key: "reasoning:2", text: "ABC" },
      { seq: Number.MAX_SAFE_INTEGER, key: "reasoning:1", text: "D" },
    ]);
  });
});
