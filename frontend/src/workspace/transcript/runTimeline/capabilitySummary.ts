// What a run was allowed to do: its preset, backend and model, and its tool permissions.
import type { TranslationKey } from "../../../foundation/i18n/i18nContext";
import type { ExecutionBackend, PermissionPreset, Run, ToolPermission } from "../../../foundation/runtime";
import { humanizeIdentifier } from "./payloadFields";
import type { Translate } from "./timelineTypes";

// Permission ids read "{area}.{action}"; kept apart here, since whole ids look like dictionary keys.
const permissionKeys: Readonly<Record<string, Readonly<Record<string, TranslationKey>>>> = {
  workspace: { read: "chat.read", write: "chat.write" },
  shell: { execute: "chat.execute" },
  agent: { task: "chat.agentTask", script: "chat.agentScript" },
};

const decisionKeys: Readonly<Record<string, TranslationKey>> = {
  allow: "chat.allow",
  interrupt: "chat.ask",
  deny: "chat.deny",
};

// The preset and the backend in the interface language; in English they read as their identifiers do,
// humanized ("Full Access · Local Shell").
const presetKeys: Readonly<Record<PermissionPreset, TranslationKey>> = { controlled: "chat.presetControlled", full_access: "chat.presetFullAccess" };
const backendKeys: Readonly<Record<ExecutionBackend, TranslationKey>> = { local_shell: "chat.backendLocalShell", filesystem: "chat.backendFilesystem" };

export function capabilitySummaryText(run: Run, t: Translate): string {
  const summary = run.capability_summary;
  if (!summary) return t("chat.baseChat");
  const parts = [
    summary.permission_preset !== null ? t(presetKeys[summary.permission_preset]) : null,
    summary.execution_backend !== null ? t(backendKeys[summary.execution_backend]) : null,
    summary.model_id,
  ].filter((part): part is string => part !== null && part !== "");
  return parts.length > 0 ? parts.join(" · ") : t("chat.capabilityCaptured");
}

export function permissionLabel(id: string, t: Translate): string {
  const [area = "", action = "", ...rest] = id.split(".");
  const actions = rest.length === 0 && Object.hasOwn(permissionKeys, area) ? permissionKeys[area]! : {};
  return Object.hasOwn(actions, action) ? t(actions[action]!) : id;
}

export function decisionLabel(decision: string, t: Translate): string {
  return Object.hasOwn(decisionKeys, decision) ? t(decisionKeys[decision]!) : humanizeIdentifier(decision);
}

export function permissionText(permission: ToolPermission, t: Translate): string {
  return `${permissionLabel(permission.id, t)}: ${decisionLabel(permission.decision, t)}`;
}
