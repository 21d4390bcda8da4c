import { runOf } from "../../runs/testing/runFixtures";
import { capabilitySummaryText, decisionLabel, permissionLabel } from "./capabilitySummary";
import { capabilitySummary, enT, zhT } from "./testing/timelineFixtures";

const summary = capabilitySummary;

describe("capabilitySummaryText", () => {
  it.each([
    ["no summary", null, "Base chat"],
    ["an empty summary", summary({}), "Capability summary captured"],
    ["every part", summary({ permission_preset: "full_access", execution_backend: "local_shell", model_id: "m-1" }), "Full Access · Local Shell · m-1"],
    ["the backend alone", summary({ execution_backend: "filesystem" }), "Filesystem"],
  ])("with %s", (_, capability, expected) => {
    expect(capabilitySummaryText(runOf("r1", "running", { capability_summary: capability }), enT)).toBe(expected);
  });

  it.each([
    ["controlled on the local shell", summary({ permission_preset: "controlled", execution_backend: "local_shell" }), "Controlled · Local Shell", "受控访问 · 本地 Shell"],
    ["full access on the file system", summary({ permission_preset: "full_access", execution_backend: "filesystem", model_id: "m-1" }), "Full Access · Filesystem · m-1", "完全访问 · 文件系统 · m-1"],
  ])("reads %s in both languages", (_, capability, english, chinese) => {
    const run = runOf("r1", "running", { capability_summary: capability });
    expect([capabilitySummaryText(run, enT), capabilitySummaryText(run, zhT)]).toEqual([english, chinese]);
  });
});

it.each([
  ["workspace.read", "Read"],
  ["workspace.write", "Write"],
  ["shell.execute", "Execute"],
  ["agent.task", "Subagent"],
  ["agent.script", "Agent script"],
  ["web.fetch", "web.fetch"],
  ["workspace.read.extra", "workspace.read.extra"],
  ["workspace", "workspace"],
])("permission %s reads %s", (id, expected) => {
  expect(permissionLabel(id, enT)).toBe(expected);
});

it.each([
  ["allow", "Allow"],
  ["interrupt", "Ask"],
  ["deny", "Deny"],
  ["ask_once", "Ask Once"],
])("decision %s reads %s", (decision, expected) => {
  expect(decisionLabel(decision, enT)).toBe(expected);
});
