import { filterTimelineEvents } from "./filterTimelineEvents";
import { ev, tool } from "./testing/timelineFixtures";

const kept = (events: ReturnType<typeof ev>[]) => filterTimelineEvents(events).map((event) => `${event.kind}:${event.sequence}`);

describe("filterTimelineEvents", () => {
  it.each([
    ["of the same name", "mcp__files__list", true],
    ["named project_", "project_x", true],
    ["named global_", "global_lookup", true],
    ["of another name", "list", false],
  ])("hides the inner call of an MCP tool %s: %s", (_, innerName, hidden) => {
    const events = [
      tool("started", 1, "outer", "mcp__files__list"),
      tool("started", 2, "inner", innerName, { parent_tool_call_id: "outer" }),
      tool("completed", 3, "inner", innerName),
      tool("completed", 4, "outer", "mcp__files__list"),
    ];
    expect(kept(events)).toEqual(hidden ? ["tool.started:1", "tool.completed:4"] : ["tool.started:1", "tool.started:2", "tool.completed:3", "tool.completed:4"]);
  });

  it("keeps a same-named child when the parent's name does not start with mcp__", () => {
    const events = [tool("started", 1, "outer", "search"), tool("started", 2, "inner", "search", { parent_tool_call_id: "outer" })];
    expect(kept(events)).toEqual(["tool.started:1", "tool.started:2"]);
  });

  it("learns names and parents from any event of a call, the later ones filling what is missing", () => {
    const events = [
      ev("tool.started", 1, { tool_call_id: "inner" }),
      tool("started", 2, "outer", "mcp__db__query"),
      ev("tool.completed", 3, { tool_call_id: "inner", parent_tool_call_id: "outer", name: "project_query" }),
    ];
    expect(kept(events)).toEqual(["tool.started:2"]);
  });

  it("drops the streamed answer and status changes, and keeps everything else", () => {
    const events = [
      ev("run.status", 1, { status: "running" }),
      ev("assistant_reasoning", 2, { text: "a" }),
      ev("assistant_delta", 3, { text: "b" }),
      ev("model_usage", 4),
      ev("assistant.segment", 5),
      ev("completed", 6),
    ];
    expect(kept(events)).toEqual(["assistant_reasoning:2", "model_usage:4", "assistant.segment:5", "completed:6"]);
  });
});
