// What the tool permission selector says about the conversation's policy.
import { Hand, Shield, ShieldAlert, type LucideIcon } from "lucide-react";
import type { TranslationKey } from "../../../foundation/i18n/i18nContext";
import type { PermissionPolicy, PermissionPreset } from "../../../foundation/runtime";
import { matchPermissionPreset, permissionPresetLabels } from "../../../foundation/permissions/permissionPresets";

export interface PermissionStateInput {
  hasProject: boolean;
  loading: boolean;
  policy: PermissionPolicy | null;
  error: string | null;
}

export function currentPreset(policy: PermissionPolicy | null): PermissionPreset | null {
  return policy ? matchPermissionPreset(policy) : null;
}

export function permissionStateLabel({ hasProject, loading, policy, error }: PermissionStateInput): TranslationKey {
  if (!hasProject) return "chat.noProject";
  if (loading || (!policy && !error)) return "chat.loadingPermission";
  const preset = currentPreset(policy);
  if (preset) return permissionPresetLabels[preset];
  return policy ? "chat.custom" : "chat.permissionUnavailable";
}

export function permissionPresetIcon(preset: PermissionPreset | null): LucideIcon {
  return preset === "controlled" ? Hand : preset === "full_access" ? ShieldAlert : Shield;
}
