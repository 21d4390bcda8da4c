// The conversation's tool permission preset, stored in the runtime.
import { Check } from "lucide-react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { permissionPresetDetails, permissionPresetLabels, permissionPresets } from "../../../foundation/permissions/permissionPresets";
import { currentPreset, permissionPresetIcon, permissionStateLabel } from "./permissionState";
import { MenuNote, ToolMenuAnchor } from "./ToolMenuAnchor";
import type { PermissionPolicyState } from "./usePermissionPolicy";

export interface PermissionMenuProps {
  conversationId: string;
  hasProject: boolean;
  archived: boolean;
  permission: PermissionPolicyState;
  open: boolean;
  onToggle(): void;
  onClose(): void;
}

export function PermissionMenu({ conversationId, hasProject, archived, permission, open, onToggle, onClose }: PermissionMenuProps) {
  const { t } = useI18n();
  const { policy, loading, saving, error } = permission;
  const preset = currentPreset(policy);
  const stateLabel = t(permissionStateLabel({ hasProject, loading, policy, error }));
  const label = t("chat.sessionToolPermission", { label: stateLabel });
  const Icon = permissionPresetIcon(preset);
  const itemsDisabled = !conversationId || !policy || loading || saving;

  return (
    <ToolMenuAnchor
      open={open}
      onToggle={onToggle}
      onClose={onClose}
      label={label}
      disabled={archived}
      busy={loading}
      className={`composer-permission-trigger${preset === "full_access" ? " full-access" : ""}`}
      content={
        <>
          <Icon size={15} aria-hidden="true" />
          <span className="composer-tool-button-text">{stateLabel}</span>
        </>
      }
      menuId="session-tool-permissions-menu"
      menuRole="menu"
      menuLabel={t("chat.sessionToolPermissions")}
      menuClassName="composer-permission-menu"
      itemsReady={!itemsDisabled}
    >
      {permissionPresets.map((option) => {
        const OptionIcon = permissionPresetIcon(option);
        const checked = option === preset;
        return (
          <button
            key={option}
            type="button"
            role="menuitemradio"
            aria-checked={checked}
            className={`composer-tool-menu-item qm-menu-item${checked ? " selected" : ""}`}
            disabled={itemsDisabled}
            onClick={() => void permission.choose(option, onClose)}
          >
            <OptionIcon className="composer-tool-menu-item-icon" size={16} aria-hidden="true" />
            <span className="composer-tool-menu-item-text">
              <span className="composer-tool-menu-item-title">{t(permissionPresetLabels[option])}</span>
              <span className="composer-tool-menu-item-detail">{t(permissionPresetDetails[option])}</span>
            </span>
            {checked && <Check className="composer-tool-menu-check" size={15} aria-hidden="true" />}
          </button>
        );
      })}
      {error && <MenuNote alert>{error}</MenuNote>}
    </ToolMenuAnchor>
  );
}
