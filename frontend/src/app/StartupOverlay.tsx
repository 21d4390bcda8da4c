import { useI18n } from "../foundation/i18n/useI18n";

/** Covers the window while the shell waits for the runtime's first answer. */
export function StartupOverlay() {
  const { t } = useI18n();
  return (
    <div className="runtime-startup" role="status" aria-live="polite" aria-busy="true">
      <div className="runtime-startup-card">
        <div className="runtime-startup-spinner" aria-hidden="true" />
        <strong>{t("chat.startingRuntime")}</strong>
        <div className="runtime-startup-progress">
          <span />
        </div>
      </div>
    </div>
  );
}
