import { Button } from "../../foundation/controls/Button";
import { useI18n } from "../../foundation/i18n/useI18n";
import { fallbackWebAddress } from "../../foundation/webAddress";
import { FormError } from "../shared/FormError";
import { UrlField } from "../shared/UrlField";
import type { PreviewBrowserSettingsState } from "./usePreviewBrowserSettings";
import { WebSettingsGroup } from "./WebSettingsGroup";

export function PreviewBrowserGroup({ state }: { state: PreviewBrowserSettingsState }) {
  const { t } = useI18n();
  return (
    <WebSettingsGroup
      headingId="web-preview-heading"
      title={t("settings.webPreview")}
      description={t("settings.webPreviewDescription")}
      onSubmit={() => void state.save()}
    >
      <UrlField
        label={t("settings.defaultWebAddress")}
        hint={t("settings.webAddressHint", { url: fallbackWebAddress })}
        placeholder={fallbackWebAddress}
        value={state.address}
        disabled={state.loading}
        onChange={state.setAddress}
      />
      <FormError message={state.error} />
      <footer className="settings-save-footer">
        <Button type="submit" variant="primary" disabled={state.loading || state.saving}>
          {state.saving ? t("common.saving") : t("settings.saveWebPreview")}
        </Button>
      </footer>
    </WebSettingsGroup>
  );
}
