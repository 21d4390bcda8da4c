import { approvalToolLabel, eventAgentLabel, firstText, humanizeIdentifier, toolCallId, toolEventError, toolEventLabel, toolEventName, toolInputSummary, toolRowAgentLabel } from "./payloadFields";
import { enT } from "./testing/timelineFixtures";

describe("firstText", () => {
  it.each([
    [{ a: "  x  " }, ["a"], "x"],
    [{ a: "   ", b: "y" }, ["a", "b"], "y"],
    [{ a: 3, b: null }, ["a", "b"], null],
    [{ b: "later", a: "first" }, ["a", "b"], "first"],
    ["not an object", ["a"], null],
  ])("%j by %j gives %j", (object, keys, expected) => {
    expect(firstText(object, keys)).toBe(expected);
  });
});

it.each([
  ["full_access", "Full Access"],
  ["local_shell", "Local Shell"],
  ["filesystem", "Filesystem"],
  ["already Spaced", "Already Spaced"],
])("humanizeIdentifier(%s) is %s", (text, expected) => {
  expect(humanizeIdentifier(text)).toBe(expected);
});

describe("tool names", () => {
  it.each([
    ["the tool object's name", { tool: { name: " read_file " }, name: "other" }, "read_file", "read_file"],
    ["tool_id before tool and name", { tool_id: "grep", tool: "ignored", name: "n" }, "grep", "grep"],
    ["a tool text", { tool: "ls" }, "ls", "ls"],
    ["the action at last", { tool: { name: " " }, action: "open" }, "open", "open"],
    ["no name", { tool: { source: "mcp" } }, null, null],
    ["a foreign source first", { tool: { name: "search", source: " github " } }, "search", "github: search"],
    ["the agent's own source not shown", { tool: { name: "ls", source: "deepagents.native" } }, "ls", "ls"],
    ["a blank source not shown", { tool: { name: "ls", source: "  " } }, "ls", "ls"],
  ])("%s", (_, payload, name, label) => {
    expect([toolEventName(payload), toolEventLabel(payload)]).toEqual([name, label]);
  });
});

it.each([
  ["the error object's message", { error: { message: "Denied", code: "x" }, message: "outer" }, "Denied"],
  ["the error object's code", { error: { code: "permission_denied" } }, "permission_denied"],
  ["the payload's message when the error object says nothing", { error: { message: " " }, message: "Outer" }, "Outer"],
  ["the payload's code", { error: "text", code: "E1" }, "E1"],
  ["nothing", {}, null],
])("toolEventError takes %s", (_, payload, expected) => {
  expect(toolEventError(payload)).toBe(expected);
});

it.each([
  ["Read README.md", "Read README.md"],
  ["Object keys: a", null],
  ["object KEYS: a, b", null],
  ["Empty object", null],
  ["text (3)", null],
  ["Bytes (120)", null],
  ["list (2)", null],
  ["tuple (2)", null],
  ["set (0)", null],
  ["list(2)", "list(2)"],
  ["textual (notes)", "textual (notes)"],
  ["  ", null],
])("toolInputSummary of %j is %j", (summary, expected) => {
  expect(toolInputSummary({ input: { summary } })).toBe(expected);
});

it.each([
  [{ tool_call_id: "c1", call: { id: "c2" }, tool_id: "c3" }, "c1"],
  [{ call: { id: "c2" }, tool_id: "c3" }, "c2"],
  [{ call: { id: " " }, tool_id: "c3" }, "c3"],
  [{ call: "c2" }, null],
])("toolCallId of %j is %j", (payload, expected) => {
  expect(toolCallId(payload)).toBe(expected);
});

describe("agent labels", () => {
  it.each([
    [{ agent_role: "main", agent_name: "scripted-agent" }, "Main Agent: scripted-agent", "Agent scripted-agent"],
    [{ agent_role: "child", agent_name: "general-purpose" }, "Child Agent: general-purpose", "Child Agent general-purpose"],
    [{ agent_role: "child" }, "Child Agent", "Child Agent"],
    [{ agent_name: "helper" }, "Main Agent: helper", "Agent helper"],
    [{ agent_role: "main", agent_name: "parent-agent" }, "Main Agent", "Main Agent"],
    [{ agent_role: "parent", agent_name: "PARENT-Agent" }, "Main Agent", "Main Agent"],
    [{ agent_role: "child", agent_name: "parent-agent" }, "Child Agent: parent-agent", "Child Agent parent-agent"],
    [{ agent_role: " ", agent_name: "" }, null, null],
  ])("%j reads %j on a row and %j on a note", (payload, row, note) => {
    expect([toolRowAgentLabel(payload, enT), eventAgentLabel(payload, enT)]).toEqual([row, note]);
  });
});

describe("approvalToolLabel", () => {
  const entry = (name: string, args: Record<string, unknown>) => ({ name, args });
  it.each([
    ["the event's tool name", { tool: { name: "write_file" }, tools: [entry("x", {})] }, "write_file"],
    ["the listed tools", { tools: [entry("execute", { command: "ls" }), entry("read_file", { path: "a.md" })] }, "execute command=ls, read_file path=a.md"],
    ["the approval's action payload", { tools: [], approval: { action_payload: { tool_summaries: [{ summary: "Write notes.md" }] } } }, "Write notes.md"],
    ["an action payload without tools", { approval: { action_payload: {} } }, null],
    ["nothing", {}, null],
  ])("takes %s", (_, payload, expected) => {
    expect(approvalToolLabel(payload, enT)).toBe(expected);
  });
});
