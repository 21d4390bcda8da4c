import { Button } from "../../foundation/controls/Button";
import { useI18n } from "../../foundation/i18n/useI18n";
import { FormError } from "../shared/FormError";
import { SettingsField } from "../shared/SettingsField";
import type { PublicationMode, PublicationSettingsState } from "./usePublicationSettings";
import { WebSettingsGroup } from "./WebSettingsGroup";

// Examples that match the hints' own.
const ipExample = "http://192.168.1.20";
const domainExample = "https://sites.example.com";

function PublisherStatusBlock({ state }: { state: PublicationSettingsState }) {
  const { t } = useI18n();
  const { status } = state;
  let line: string | null = null;
  if (status) {
    const stateKey =
      status.state === "running" ? "settings.publisherStateRunning" : status.state === "stopped" ? "settings.publisherStateStopped" : "settings.publisherStateError";
    const parts = [t(stateKey)];
    if (status.pid !== undefined && status.pid !== null) parts.push(`PID ${status.pid}`);
    parts.push(t("settings.publisherPort", { port: status.port }));
    if (status.public_listener) parts.push(status.public_listener);
    line = parts.join(" · ");
  }
  return (
    <div className="publisher-service-status" aria-live="polite">
      <div className="publisher-service-text">
        <h3>{t("settings.publisherService")}</h3>
        {line !== null && <p className="settings-status">{line}</p>}
      </div>
      <FormError message={state.statusError} />
      <Button variant="primary" disabled={state.restarting} onClick={() => void state.restart()}>
        {state.restarting ? t("settings.publisherRestarting") : t("settings.publisherRestart")}
      </Button>
    </div>
  );
}

export function PublicationGroup({ state }: { state: PublicationSettingsState }) {
  const { t } = useI18n();
  const { mode } = state.form;
  const busy = state.loading || state.saving;
  const hasAddresses = state.addresses.length > 0;
  return (
    <WebSettingsGroup
      headingId="publication-origin-heading"
      title={t("settings.publishingOrigin")}
      description={t("settings.publishingOriginDescription")}
      onSubmit={() => void state.save()}
      after={<PublisherStatusBlock state={state} />}
    >
      <SettingsField label={t("settings.publishingMode")}>
        {(control) => (
          <select
            {...control}
            className="settings-select qm-field"
            value={mode}
            disabled={busy}
            onChange={(event) => state.setMode(event.target.value as PublicationMode)}
          >
            <option value="local">{t("settings.publishingModeLocal")}</option>
            <option value="ip">{t("settings.publishingModeIp")}</option>
            <option value="domain">{t("settings.publishingModeDomain")}</option>
          </select>
        )}
      </SettingsField>
      {mode === "ip" && (
        <SettingsField label={t("settings.publishingDetectedIp")}>
          {(control) => (
            <>
              <select
                {...control}
                className="settings-select qm-field"
                value=""
                disabled={busy || !hasAddresses}
                onChange={(event) => event.target.value && state.chooseAddress(event.target.value)}
              >
                <option value="">{hasAddresses ? t("settings.publishingChooseIp") : t("settings.publishingNoDetectedIp")}</option>
                {state.addresses.map((entry) => (
                  <option key={`${entry.address} ${entry.interface}`} value={entry.address}>
                    {`${entry.address} (${entry.interface})`}
                  </option>
                ))}
              </select>
              {state.addressesFailed && (
                <p className="settings-status" role="status">
                  {t("settings.publishingIpDetectionFailed")}
                </p>
              )}
            </>
          )}
        </SettingsField>
      )}
      {mode !== "local" && (
        <SettingsField
          label={mode === "ip" ? t("settings.publishingIpOrigin") : t("settings.publishingDomainOrigin")}
          hint={mode === "ip" ? t("settings.publishingIpHint") : t("settings.publishingDomainHint")}
        >
          {(control) => {
            const input = (
              <input
                {...control}
                className="settings-input qm-field"
                type="text"
                spellCheck={false}
                autoComplete="off"
                placeholder={mode === "ip" ? ipExample : domainExample}
                value={state.form.base_url}
                disabled={busy}
                onChange={(event) => state.setBaseUrl(event.target.value)}
              />
            );
            return mode === "ip" ? (
              <div className="web-publication-ip-control">
                {input}
                <span>{t("settings.publishingDefaultPort")}</span>
              </div>
            ) : (
              input
            );
          }}
        </SettingsField>
      )}
      <FormError message={state.error} />
      <footer className="settings-save-footer">
        <Button type="submit" variant="primary" disabled={busy}>
          {state.saving ? t("common.saving") : t("settings.savePublishingOrigin")}
        </Button>
      </footer>
    </WebSettingsGroup>
  );
}
