import { Download, ExternalLink, RefreshCw, Save } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "../../foundation/controls/Button";
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import { useI18n } from "../../foundation/i18n/useI18n";
import { updaterEnabled } from "../../foundation/shellBridge";
import { openWebAddress } from "../../foundation/webAddress";
import { FormError } from "../shared/FormError";
import { SettingsPageHeader } from "../shared/SettingsPageHeader";
import { UrlField } from "../shared/UrlField";
import {
  checkForUpdate,
  clearUpdateInstalling,
  commandErrorText,
  downloadUpdate,
  getAppVersion,
  holdSubscription,
  listenUpdateDownloadProgress,
  markUpdateInstalling,
  readUpdateInstalling,
  readUpdateProgress,
  readUpdateUrl,
  type UpdateCheckResult,
  type UpdateDownloadProgress,
  writeUpdateProgress,
  writeUpdateUrl,
} from "./updateController";
import { downloadPageUrl, savableUpdateUrl } from "./updateSourceUrl";
import { usePendingUpdate } from "./usePendingUpdate";
import "./updates.css";

export const savedMarkMs = 2_000;

export interface UpdatesSettingsPageProps {
  /** The start-up check's result when it found an update; the page then makes no check at mount. */
  initialUpdate?: UpdateCheckResult | null;
}

const statusFor = (update: UpdateCheckResult | null): TranslationKey =>
  update?.available ? "settings.updateAvailable" : "settings.upToDate";

export function UpdatesSettingsPage({ initialUpdate = null }: UpdatesSettingsPageProps) {
  const { t } = useI18n();
  const [version, setVersion] = useState<string | null>(null);
  const [url, setUrl] = useState(readUpdateUrl);
  const [saved, setSaved] = useState(false);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(readUpdateInstalling);
  const [update, setUpdate] = useState(initialUpdate);
  const [status, setStatus] = useState<TranslationKey | null>(initialUpdate?.available ? "settings.updateAvailable" : null);
  const [error, setError] = useState<string | null>(null);
  const [progress, setProgress] = useState<UpdateDownloadProgress | null>(readUpdateProgress);
  const [urlError, setUrlError] = useState<string | null>(null);
  const pending = usePendingUpdate();
  const mounted = useRef(true);
  const savedTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const initial = useRef(initialUpdate);

  useEffect(() => {
    mounted.current = true;
    if (updaterEnabled) {
      getAppVersion().then(
        (answer) => mounted.current && setVersion(answer),
        () => {},
      );
    }
    if (initial.current === null) {
      const storedUrl = readUpdateUrl();
      if (storedUrl !== "") {
        checkForUpdate(storedUrl).then(
          (answer) => {
            if (!mounted.current) return;
            setUpdate(answer);
            setStatus(statusFor(answer));
            if (!answer?.available) {
              clearUpdateInstalling();
              setInstalling(false);
            }
          },
          () => {},
        );
      }
    }
    const endProgress = holdSubscription(
      listenUpdateDownloadProgress((received) => {
        writeUpdateProgress(received);
        if (mounted.current) setProgress(received);
      }),
    );
    return () => {
      mounted.current = false;
      clearTimeout(savedTimer.current);
      endProgress();
    };
  }, []);

  const saveUrl = () => {
    const valid = savableUpdateUrl(url);
    if (valid === null) {
      setUrlError(t("settings.updateUrlInvalid"));
      return;
    }
    writeUpdateUrl(valid);
    setUrlError(null);
    setSaved(true);
    clearTimeout(savedTimer.current);
    savedTimer.current = setTimeout(() => setSaved(false), savedMarkMs);
  };

  const check = async () => {
    setChecking(true);
    setError(null);
    setStatus(null);
    try {
      const answer = await checkForUpdate(url);
      if (!mounted.current) return;
      setUpdate(answer);
      setStatus(statusFor(answer));
    } catch (failure) {
      if (mounted.current) setError(commandErrorText(failure, String(failure)));
    } finally {
      if (mounted.current) setChecking(false);
    }
  };

  const install = async () => {
    if (!update) return;
    setInstalling(true);
    setError(null);
    setProgress(null);
    markUpdateInstalling();
    try {
      // Success changes nothing here: "update-downloaded" makes the pending update known.
      await downloadUpdate(url);
    } catch (failure) {
      clearUpdateInstalling();
      if (!mounted.current) return;
      setError(commandErrorText(failure, String(failure)));
      setInstalling(false);
    }
  };

  const restart = () => {
    pending.restart().catch((failure: unknown) => {
      if (mounted.current) setError(commandErrorText(failure, String(failure)));
    });
  };

  const available = update?.available === true;
  const locked = checking || (installing && available);
  const downloadPage = downloadPageUrl(url);
  const total = progress?.total ?? 0;
  const pendingUpdate = pending.ready.update;

  return (
    <section className="settings-page context-settings-page">
      <SettingsPageHeader eyebrow={t("settings.runtime")} title={t("settings.updates")} description={t("settings.updatesDescription")} />
      <div className="context-settings-form appearance-section qm-card">
        <div className="settings-status settings-update-version">
          <span>{t("settings.currentVersion")}</span>
          <strong>{version ?? "…"}</strong>
        </div>
        <UrlField
          label={t("settings.updateUrl")}
          hint={t("settings.updateUrlHint")}
          placeholder={t("settings.updateUrlPlaceholder")}
          value={url}
          disabled={locked}
          onChange={setUrl}
        />
        {downloadPage !== null && (
          <p className="settings-status">
            <button type="button" className="web-provider-link qm-link" onClick={() => void openWebAddress(downloadPage).catch(() => {})}>
              <ExternalLink size={15} aria-hidden="true" />
              {t("settings.downloadPage")}
            </button>
          </p>
        )}
        <footer className="settings-save-footer">
          <Button variant="primary" disabled={locked} onClick={saveUrl}>
            <Save size={16} aria-hidden="true" />
            {saved ? t("settings.saved") : t("settings.saveUpdateUrl")}
          </Button>
        </footer>
        <FormError message={urlError} />
        {available && update.version && (
          <div className="settings-update-offer">
            <p>{t("settings.updateVersion", { version: update.version })}</p>
            {update.body && (
              <details className="settings-update-details">
                <summary>{t("settings.updateDetails")}</summary>
                <p>{update.body}</p>
              </details>
            )}
          </div>
        )}
        {status !== null && (
          <p className="settings-status" role="status">
            {t(status)}
          </p>
        )}
        <FormError message={error} />
        {installing && total > 0 && progress && (
          <div className="settings-update-progress" role="status">
            <span>{t("settings.downloadingUpdate", { percent: Math.round((progress.downloaded / total) * 100) })}</span>
            <progress className="update-progress" value={progress.downloaded} max={total} />
          </div>
        )}
        {pendingUpdate && (
          <div className="settings-update-ready" role="alert">
            <div>
              <strong>
                {t("settings.updateReadyRestart")}
                {pendingUpdate.version ? ` (${pendingUpdate.version})` : ""}
              </strong>
              <span>{t("settings.updateCloseToInstall")}</span>
            </div>
            <Button variant="primary" onClick={restart}>
              {t("settings.restartNow")}
            </Button>
          </div>
        )}
        {installing && !pendingUpdate && !(total > 0) && (
          <p className="settings-status" role="status">
            {t("settings.installingUpdate")}
          </p>
        )}
        <footer className="settings-save-footer">
          <Button variant="primary" disabled={locked} onClick={() => void check()}>
            <RefreshCw size={16} aria-hidden="true" />
            {checking ? t("settings.checkingUpdates") : t("settings.checkForUpdates")}
          </Button>
          {available && !pendingUpdate && (
            <Button variant="primary" disabled={checking || installing} onClick={() => void install()}>
              <Download size={16} aria-hidden="true" />
              {installing ? t("settings.installingUpdate") : t("settings.installUpdate")}
            </Button>
          )}
        </footer>
      </div>
    </section>
  );
}
