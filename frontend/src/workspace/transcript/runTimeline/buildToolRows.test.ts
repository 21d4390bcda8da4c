import { buildToolRows, maxToolNestingDepth, toolCallQueue } from "./buildToolRows";
import { ev, enT, tool } from "./testing/timelineFixtures";
import { unsequenced } from "./timelineTypes";

const rows = (events: ReturnType<typeof ev>[]) => buildToolRows(events, enT);

describe("toolCallQueue", () => {
  it("pairs the events of calls without ids first in, first out, per label", () => {
    const queue = toolCallQueue();
    const keys = [
      queue.keyFor("grep", true),
      queue.keyFor("grep", true),
      queue.keyFor("ls", true),
      queue.keyFor("grep", false),
      queue.keyFor("grep", false),
      queue.keyFor("grep", false),
      queue.keyFor("ls", false),
    ];
    expect(keys).toEqual(["grep#1", "grep#2", "ls#1", "grep#1", "grep#2", "grep#3", "ls#1"]);
  });
});

describe("buildToolRows", () => {
  it("closes the first started call with the first completion when calls have no ids", () => {
    const built = rows([
      tool("started", 1, null, "grep", { input: { summary: "first" } }),
      tool("started", 2, null, "grep", { input: { summary: "second" } }),
      tool("completed", 3, null, "grep", { duration_ms: 10 }),
      tool("completed", 4, null, "grep", { duration_ms: 20 }),
    ]);
    expect(built.map((row) => [row.callId, row.inputSummary, row.status, row.durationMs])).toEqual([
      ["grep#1", "first", "completed", 10],
      ["grep#2", "second", "completed", 20],
    ]);
  });

  it("opens a row of its own for a completion without a start", () => {
    const built = rows([tool("completed", 7, null, "glob"), tool("started", 8, null, "glob")]);
    expect(built.map((row) => [row.callId, row.status, row.seq])).toEqual([
      ["glob#1", "completed", 7],
      ["glob#2", "running", 8],
    ]);
  });

  it("keeps the first name, agent and input summary, and the last detail and parent", () => {
    const built = rows([
      ev("tool.started", 3, { tool_call_id: "c1", input: { summary: "Object keys: path" } }),
      tool("started", 4, "c1", "read_file", { agent_role: "main", agent_name: "a1", input: { summary: "Read a.md" }, parent_tool_call_id: "p1" }),
      tool("completed", 5, "c1", "other", {
        agent_role: "child",
        agent_name: "a2",
        input: { summary: "Read b.md" },
        parent_tool_call_id: "p2",
        detail: { kind: "read", path: "a.md", lines: 2 },
      }),
    ]);
    expect(built).toEqual([
      {
        callId: "c1",
        seq: 3,
        name: "read_file",
        detail: { kind: "read", path: "a.md", lines: 2, truncated: false },
        agent: "Main Agent: a1",
        status: "completed",
        durationMs: null,
        inputSummary: "Read a.md",
        error: null,
        depth: 0,
        parent: "p2",
      },
    ]);
  });

  it.each([
    ["a negative duration", -5, null],
    ["a duration text", "12", null],
    ["a zero duration", 0, 0],
  ])("takes %s as %j", (_, duration, expected) => {
    expect(rows([tool("completed", 1, "c1", "ls", { duration_ms: duration })])[0]!.durationMs).toBe(expected);
  });

  it("marks a failed call with its error", () => {
    const [row] = rows([tool("started", 1, "c1", "write_file"), tool("failed", 2, "c1", "write_file", { error: { message: "The user rejected this action" } })]);
    expect([row!.status, row!.error]).toEqual(["failed", "The user rejected this action"]);
  });

  it("gives a call without a sequence the last place", () => {
    expect(rows([tool("started", null, "c1", "ls")])[0]!.seq).toBe(unsequenced);
  });

  it("indents a call nested six levels deep five levels", () => {
    const chain = ["c0", "c1", "c2", "c3", "c4", "c5", "c6"].map((id, index) =>
      tool("started", index + 1, id, "step", index > 0 ? { parent_tool_call_id: `c${index - 1}` } : {}),
    );
    expect(rows(chain).map((row) => row.depth)).toEqual([0, 1, 2, 3, 4, 5, maxToolNestingDepth]);
  });

  it("ends depth and agent at parent links that form a loop", () => {
    const built = rows([
      tool("started", 1, "a", "step", { parent_tool_call_id: "b" }),
      tool("started", 2, "b", "step", { parent_tool_call_id: "c" }),
      tool("started", 3, "c", "step", { parent_tool_call_id: "a" }),
      tool("started", 4, "d", "step", { parent_tool_call_id: "d" }),
    ]);
    expect(built.map((row) => [row.callId, row.depth, row.agent])).toEqual([
      ["a", 2, null],
      ["b", 2, null],
      ["c", 2, null],
      ["d", 0, null],
    ]);
  });

  it("counts depth only through rows that exist", () => {
    expect(rows([tool("started", 1, "c1", "ls", { parent_tool_call_id: "unknown" })])[0]!.depth).toBe(0);
  });

  it("names the agents of a task and of the calls under it when the events do not", () => {
    const built = rows([
      tool("started", 1, "t1", "task"),
      tool("started", 2, "s1", "plan", { parent_tool_call_id: "t1" }),
      tool("started", 3, "s2", "ls", { parent_tool_call_id: "s1" }),
      tool("started", 4, "s3", "grep", { parent_tool_call_id: "s1", agent_role: "child", agent_name: "researcher" }),
      tool("started", 5, "o1", "read_file"),
    ]);
    expect(built.map((row) => [row.callId, row.agent])).toEqual([
      ["t1", "Main Agent"],
      ["s1", "Child Agent"],
      ["s2", "Child Agent"],
      ["s3", "Child Agent: researcher"],
      ["o1", null],
    ]);
  });

  it("lists rows in the order their calls were first seen", () => {
    const built = rows([tool("started", 1, "b", "x"), tool("started", 2, "a", "y"), tool("completed", 3, "a", "y"), tool("completed", 4, "b", "x")]);
    expect(built.map((row) => row.callId)).toEqual(["b", "a"]);
  });
});
