import { describe, expect, it } from "vitest";
import type { PermissionPolicy } from "../runtime";
import { filesystemPresetPolicies, localShellPresetPolicies, matchPermissionPreset, permissionPresets } from "./permissionPresets";

const shell = (decision: "allow" | "interrupt" | "deny", extra: Partial<PermissionPolicy> = {}): PermissionPolicy => ({
  execution_backend: "local_shell",
  filesystem_read: decision,
  filesystem_write: decision,
  execute: decision,
  ...extra,
});
const filesystem = (preset: "controlled" | "full_access", extra: Partial<PermissionPolicy> = {}): PermissionPolicy => ({
  ...filesystemPresetPolicies[preset],
  ...extra,
});

describe("matchPermissionPreset", () => {
  it.each<[string, PermissionPolicy, string | null]>([
    ["local shell asking for everything", shell("interrupt"), "controlled"],
    ["local shell asking, with both agent members asking", shell("interrupt", { task: "interrupt", run_agent_script: "interrupt" }), "controlled"],
    ["local shell asking but allowing tasks", shell("interrupt", { task: "allow" }), null],
    ["local shell asking but allowing agent scripts", shell("interrupt", { run_agent_script: "allow" }), null],
    ["local shell allowing everything", shell("allow"), "full_access"],
    ["local shell allowing, but asking for tasks", shell("allow", { task: "interrupt" }), null],
    ["local shell allowing, with both agent members allowed", shell("allow", { task: "allow", run_agent_script: "allow" }), "full_access"],
    ["local shell denying execution", shell("interrupt", { execute: "deny" }), null],
    ["local shell mixing read and write", shell("allow", { filesystem_write: "interrupt" }), null],
    ["filesystem controlled", filesystem("controlled"), "controlled"],
    ["filesystem full access", filesystem("full_access"), "full_access"],
    ["filesystem controlled but allowing agent scripts", filesystem("controlled", { run_agent_script: "allow" }), null],
    ["filesystem controlled without its agent members", filesystem("controlled", { task: undefined, run_agent_script: undefined }), null],
    ["filesystem allowing execution", filesystem("full_access", { execute: "allow" }), null],
    ["an unknown backend with a local-shell row", shell("allow", { execution_backend: "remote" as never }), null],
    ["a decision in other letter case", shell("Allow" as never), null],
  ])("%s", (_, policy, expected) => {
    expect(matchPermissionPreset(policy)).toBe(expected);
  });

  it("offers controlled before full access, and each row is recognised as its own preset", () => {
    expect(permissionPresets).toEqual(["controlled", "full_access"]);
    for (const preset of permissionPresets) {
      expect(matchPermissionPreset(localShellPresetPolicies[preset])).toBe(preset);
      expect(matchPermissionPreset(filesystemPresetPolicies[preset])).toBe(preset);
    }
  });
});
