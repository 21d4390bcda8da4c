// The permission presets that the settings and the composer offer, the policy each stands for under
// each execution backend, and the recognition of a stored policy.
import type { TranslationKey } from "../i18n/i18nContext";
import type { PermissionDecision, PermissionPolicy, PermissionPreset } from "../runtime";

/** In display and matching order: the first preset that matches names a policy. */
export const permissionPresets: readonly PermissionPreset[] = ["controlled", "full_access"];

type PresetPolicy = Readonly<PermissionPolicy>;

/** Subagent tasks and agent scripts are no part of these rows (but see `policyMatchesPreset`). */
export const localShellPresetPolicies: Readonly<Record<PermissionPreset, PresetPolicy>> = {
  controlled: { execution_backend: "local_shell", filesystem_read: "interrupt", filesystem_write: "interrupt", execute: "interrupt" },
  full_access: { execution_backend: "local_shell", filesystem_read: "allow", filesystem_write: "allow", execute: "allow" },
};

/** Shell execution is denied under both. */
export const filesystemPresetPolicies: Readonly<Record<PermissionPreset, PresetPolicy>> = {
  controlled: {
    execution_backend: "filesystem",
    filesystem_read: "interrupt",
    filesystem_write: "interrupt",
    execute: "deny",
    task: "interrupt",
    run_agent_script: "interrupt",
  },
  full_access: {
    execution_backend: "filesystem",
    filesystem_read: "allow",
    filesystem_write: "allow",
    execute: "deny",
    task: "allow",
    run_agent_script: "allow",
  },
};

// A preset's text promises how subagent tasks are treated ("Ask before every ... task, subagent"), so a
// local-shell policy that states them must keep that promise to be shown under the preset's name.
const localShellAgentDecisions: Readonly<Record<PermissionPreset, PermissionDecision>> = {
  controlled: "interrupt",
  full_access: "allow",
};

const requiredMembers = ["execution_backend", "filesystem_read", "filesystem_write", "execute"] as const;
const agentMembers = ["task", "run_agent_script"] as const;

export const permissionPresetLabels: Readonly<Record<PermissionPreset, TranslationKey>> = {
  controlled: "settings.permissionControlled",
  full_access: "settings.permissionFullAccess",
};

export const permissionPresetDetails: Readonly<Record<PermissionPreset, TranslationKey>> = {
  controlled: "settings.permissionControlledDetail",
  full_access: "settings.permissionFullAccessDetail",
};

/**
 * Whether the policy equals the preset's row for its backend (any backend but "filesystem" is compared
 * with the local-shell rows, so it never matches). Values are compared as exact texts. A local-shell
 * policy that carries `task` or `run_agent_script` must also hold the preset's agent decision there.
 */
export function policyMatchesPreset(policy: PermissionPolicy, preset: PermissionPreset): boolean {
  const row = (policy.execution_backend === "filesystem" ? filesystemPresetPolicies : localShellPresetPolicies)[preset];
  if (!requiredMembers.every((member) => policy[member] === row[member])) return false;
  return agentMembers.every((member) => {
    const stated = row[member];
    if (stated !== undefined) return policy[member] === stated;
    return policy[member] == null || policy[member] === localShellAgentDecisions[preset];
  });
}

/** The first preset that the policy equals, or null for a custom policy. */
export function matchPermissionPreset(policy: PermissionPolicy): PermissionPreset | null {
  return permissionPresets.find((preset) => policyMatchesPreset(policy, preset)) ?? null;
}
