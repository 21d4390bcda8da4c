import type { RunEventKind } from "../../../foundation/runtime";
import { describeRunEvent, isNoteEvent } from "./describeRunEvent";
import { enT, ev } from "./testing/timelineFixtures";

const main = { agent_role: "main", agent_name: "scripted-agent" };

describe("describeRunEvent", () => {
  it.each<[string, RunEventKind, Record<string, unknown>, string]>([
    [
      "MCP servers mounted by an agent",
      "runtime",
      { phase: "mcp_loaded", servers: [{ server_id: "files", tool_count: 1, transport: "stdio" }], tool_count: 1, ...main },
      "Agent scripted-agent · MCP mounted: files (1, stdio) - 1 tools",
    ],
    [
      "MCP servers without agent, some without details",
      "runtime",
      { phase: "mcp_loaded", servers: [{ server_id: "a" }, { server_id: "b", transport: "http" }, { tool_count: 3 }, "c"] },
      "MCP loaded: a, b (http)",
    ],
    ["MCP loaded without servers", "runtime", { phase: "mcp_loaded", tool_count: 4 }, "MCP loaded: MCP servers - 4 tools"],
    ["the agent loaded", "runtime", { phase: "agent_loaded", name: "scripted-agent", mode: "direct" }, "Agent loaded: scripted-agent (direct)"],
    ["an agent without name", "runtime", { phase: "agent_loaded", mode: "auto" }, "Agent loaded (auto)"],
    ["an agent without details", "runtime", { phase: "agent_loaded" }, "Agent loaded"],
    ["a compaction", "context_compacted", {}, "Context compacted"],
    ["usage without numbers", "model_usage", { input_tokens: "12" }, "Usage recorded for this step"],
    ["usage with the total alone", "model_usage", { total_tokens: 1234 }, "Usage: - in · - out · 1,234 total"],
    ["usage with every number", "model_usage", { input_tokens: 1200, output_tokens: 34, total_tokens: 1234 }, "Usage: 1,200 in · 34 out · 1,234 total"],
    ["an approval of a named tool", "approval_required", { tool: { name: "write_file" } }, "Approval requested: write_file"],
    ["an approval of listed tools", "approval_required", { tools: [{ name: "execute", args: { command: "ls" } }] }, "Approval requested: execute command=ls"],
    ["an approval of nothing known", "approval_required", {}, "Approval requested"],
    ["a decision", "approval_resolved", { decision: "approve", status: "approved" }, "Approval resolved: approve"],
    ["a status", "approval_resolved", { status: "rejected", approval: { decision: "reject" } }, "Approval resolved: rejected"],
    ["the approval's decision", "approval_resolved", { decision: " ", approval: { decision: "approve", status: "approved" } }, "Approval resolved: approve"],
    ["the approval's status", "approval_resolved", { approval: { status: "approved" } }, "Approval resolved: approved"],
    ["no decision", "approval_resolved", { approval: "x" }, "Approval resolved"],
    ["a skill mounted by an agent", "skill.loaded", { name: "notes", scope: "project", ...main }, "Agent scripted-agent · project Skill mounted: notes"],
    ["a skill mounted by an agent without scope", "skill.loaded", { name: "notes", agent_role: "child" }, "Child Agent · Skill mounted: notes"],
    ["a skill with its scope", "skill.loaded", { name: "notes", scope: "global" }, "Skill loaded: notes (global)"],
    ["a skill by name alone", "skill.loaded", { name: "notes" }, "Skill loaded: notes"],
    ["a skill without name", "skill.loaded", { scope: "global", ...main }, "Skill loaded: "],
    ["a rejected image with the runtime's words", "vision_input_rejected", { message: "Too large" }, "Too large"],
    ["a rejected image", "vision_input_rejected", {}, "Image input was rejected; continued with text-only image details"],
    ["a failure", "error", { message: "Disk is full", code: "io" }, "Run failed: Disk is full"],
    ["a failure with a code alone", "error", { code: "scripted_failure" }, "Run failed: scripted_failure"],
    ["a failure without details", "error", {}, "Run failed"],
  ])("describes %s", (_, kind, payload, expected) => {
    expect(describeRunEvent(ev(kind, 1, payload), enT)).toBe(expected);
  });
});

describe("isNoteEvent", () => {
  it.each<[RunEventKind, Record<string, unknown>, boolean]>([
    ["runtime", { phase: "mcp_loaded" }, true],
    ["runtime", { phase: "agent_loaded" }, true],
    ["runtime", { phase: "model_resolved" }, false],
    ["runtime", {}, false],
    ["approval_required", {}, true],
    ["approval_resolved", {}, true],
    ["skill.loaded", {}, true],
    ["context_compacted", {}, true],
    ["vision_input_rejected", {}, true],
    ["model_usage", {}, true],
    ["error", {}, true],
    ["assistant.segment", {}, false],
    ["context_summary", {}, false],
    ["capability.snapshot.updated", {}, false],
    ["completed", {}, false],
    ["cancelled", {}, false],
    ["tool.started", {}, false],
  ])("%s %j: %s", (kind, payload, expected) => {
    expect(isNoteEvent(ev(kind, 1, payload))).toBe(expected);
  });
});
