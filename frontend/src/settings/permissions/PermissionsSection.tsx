import { useI18n } from "../../foundation/i18n/useI18n";
import type { Project } from "../../foundation/runtime";
import { FormError } from "../shared/FormError";
import { SettingsPageHeader } from "../shared/SettingsPageHeader";
import { matchPermissionPreset, permissionPresetDetails, permissionPresetLabels, permissionPresets } from "../../foundation/permissions/permissionPresets";
import type { PermissionSettingsState } from "./usePermissionSettings";
import "./permissions.css";

export function PermissionsSection({ project, state }: { project: Project | null; state: PermissionSettingsState }) {
  const { t } = useI18n();
  const selected = state.policy ? matchPermissionPreset(state.policy) : null;
  let body = null;
  if (state.loading) {
    body = <p className="permission-status">{t("settings.loadingProjectPolicy")}</p>;
  } else if (!project) {
    body = <p className="permission-status">{t("settings.projectPermissionsAfterOpen")}</p>;
  } else if (state.policy) {
    body = (
      <div className="permission-policy-form">
        <div className="permission-presets" role="radiogroup" aria-label={t("settings.currentDirectoryPolicy")}>
          {permissionPresets.map((preset) => (
            <button
              key={preset}
              type="button"
              role="radio"
              aria-checked={preset === selected}
              className={`permission-preset qm-option-card${preset === selected ? " selected" : ""}`}
              disabled={state.saving}
              onClick={() => void state.choose(preset)}
            >
              <span className="permission-preset-title">{t(permissionPresetLabels[preset])}</span>
              <span className="permission-preset-detail">{t(permissionPresetDetails[preset])}</span>
            </button>
          ))}
        </div>
        <p className="permission-warning">{t("settings.permissionWarning")}</p>
      </div>
    );
  }
  return (
    <section className="settings-page permissions-page">
      <SettingsPageHeader
        eyebrow={t("settings.accessControl")}
        title={t("settings.permissions")}
        description={t("settings.permissionsDescription")}
      />
      <div className="permission-section appearance-section qm-card">
        <div className="permission-section-heading">
          <h2>{t("settings.currentDirectoryPolicy")}</h2>
          {project ? (
            <>
              <strong>{project.display_name}</strong>
              <span className="permission-project-path">{project.canonical_path}</span>
              <span className="permission-project-note">{t("settings.sharedProjectPolicy")}</span>
            </>
          ) : (
            <span className="permission-project-note">{t("settings.openProjectPermissions")}</span>
          )}
        </div>
        {body}
        <FormError message={state.error} />
      </div>
    </section>
  );
}
