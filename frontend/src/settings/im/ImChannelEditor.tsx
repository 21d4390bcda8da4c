import { Check, ChevronDown, ChevronRight, Trash2 } from "lucide-react";
import { type InputHTMLAttributes, useState } from "react";
import { Button } from "../../foundation/controls/Button";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { FeishuChannelWrite, ImChannel } from "../../foundation/runtime";
import { FormError } from "../shared/FormError";
import { SettingsField } from "../shared/SettingsField";
import { SettingsSwitch } from "../shared/SettingsSwitch";
import {
  consecutiveFailures,
  followChannel,
  formFromChannel,
  type ImEditorForm,
  imChannelStatusKeys,
  imFailureText,
  imSaveBody,
  imSaveErrorText,
  takenFrom,
} from "./imChannelRules";
import { nameInText } from "../../foundation/i18n/nameInText";

export interface ImChannelEditorProps {
  /** Absent for a new channel. */
  channel?: ImChannel;
  expanded?: boolean;
  onToggle?(): void;
  onCancel?(): void;
  onSaved(channelId: string | null, body: FeishuChannelWrite): Promise<ImChannel>;
  onEnabledChange(channelId: string, enabled: boolean): Promise<ImChannel>;
  onDelete(channel: ImChannel): Promise<void>;
}

export function ImStatusPill({ channel }: { channel: ImChannel }) {
  const { t } = useI18n();
  return (
    <span className={`im-channel-status qm-badge status-${channel.status}`} role="status">
      {t(imChannelStatusKeys[channel.status])}
    </span>
  );
}

type TextName = Exclude<keyof ImEditorForm, "enabled">;

export function ImChannelEditor({ channel, expanded = channel === undefined, onToggle, onCancel, onSaved, onEnabledChange, onDelete }: ImChannelEditorProps) {
  const { t } = useI18n();
  const [form, setForm] = useState(() => formFromChannel(channel));
  const [taken, setTaken] = useState(() => takenFrom(channel));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);

  // Follows what a load or poll brings, as the render that sees it (state adjusted during render).
  if (channel) {
    const followed = followChannel(form, taken, channel, false);
    if (followed.form !== form) setForm(followed.form);
    if (followed.taken !== taken) setTaken(followed.taken);
    if (followed.reset) {
      setError(null);
      setSaved(false);
    }
  }

  // After the user's own save or toggle a changed channel resets the form whatever it holds.
  const takeOwn = (result: ImChannel, current: ImEditorForm) => {
    const followed = followChannel(current, taken, result, true);
    setForm(followed.form);
    setTaken(followed.taken);
    return followed.reset;
  };

  const edit = (change: Partial<ImEditorForm>) => setForm((current) => ({ ...current, ...change }));

  const run = async (action: () => Promise<void>, failureText: (failure: unknown) => string) => {
    setBusy(true);
    setError(null);
    setSaved(false);
    try {
      await action();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  const save = () =>
    run(async () => {
      const result = await onSaved(channel?.channel_id ?? null, imSaveBody(form));
      if (!takeOwn(result, form)) edit({ appSecret: "" });
      setSaved(true);
    }, (failure) => imSaveErrorText(failure, t));

  const toggleEnabled = () => {
    if (!channel) {
      edit({ enabled: !form.enabled });
      return;
    }
    void run(async () => {
      const result = await onEnabledChange(channel.channel_id, !form.enabled);
      if (!takeOwn(result, form)) edit({ enabled: result.enabled });
    }, (failure) => imSaveErrorText(failure, t));
  };

  const remove = () => {
    if (!channel || !window.confirm(t("settings.imDeleteConfirm", { name: nameInText(channel.name) }))) return;
    void run(() => onDelete(channel), (failure) => imFailureText(failure, t, "settings.imSaveError"));
  };

  const field = (name: TextName, label: string, attributes: InputHTMLAttributes<HTMLInputElement>, hint?: string) => (
    <SettingsField label={label} hint={hint}>
      {(control) => (
        <input className="qm-field" {...control} {...attributes} value={form[name]} disabled={busy} onChange={(event) => edit({ [name]: event.target.value })} />
      )}
    </SettingsField>
  );
  // The secrets are never shown and never filled in by the browser.
  const secretField = (name: TextName, label: string, placeholder: string, hint: string) =>
    field(name, label, { type: "password", maxLength: 2048, autoComplete: "new-password", placeholder }, hint);

  const replacePlaceholder = t("settings.imSecretReplacePlaceholder");
  const failures = channel ? consecutiveFailures(channel) : null;
  const canSave = !busy && form.name.trim() !== "" && form.appId.trim() !== "";

  return (
    <form
      className={`im-channel-editor${expanded ? " is-expanded" : ""}`}
      onSubmit={(event) => {
        event.preventDefault();
        if (canSave) void save();
      }}
    >
      {channel ? (
        <button
          type="button"
          className="im-channel-summary"
          aria-expanded={expanded}
          // Named by the bot's name and status it shows; what a press does is its description.
          title={t(expanded ? "settings.imCollapseChannel" : "settings.imExpandChannel", { name: channel.name })}
          onClick={onToggle}
        >
          {expanded ? <ChevronDown size={16} aria-hidden="true" /> : <ChevronRight size={16} aria-hidden="true" />}
          <strong className="qm-ellipsis">{channel.name}</strong>
          <ImStatusPill channel={channel} />
        </button>
      ) : (
        <h3 className="im-channel-new-heading">{t("settings.imFeishuBot")}</h3>
      )}
      {expanded && (
        <>
          <div className="im-channel-fields">
            {field("name", t("settings.imName"), { type: "text", required: true, maxLength: 80 })}
            {field("appId", t("settings.imAppId"), { type: "text", required: true, maxLength: 256, autoComplete: "off", spellCheck: false })}
            {secretField(
              "appSecret",
              t("settings.imAppSecret"),
              channel?.app_secret_configured ? replacePlaceholder : t("settings.imSecretPlaceholder"),
              channel?.app_secret_configured ? t("settings.imSecretKeepHint") : t("settings.imSecretHint"),
            )}
            {secretField(
              "verificationToken",
              t("settings.imVerificationToken"),
              channel?.verification_token_configured ? replacePlaceholder : t("settings.imVerificationTokenPlaceholder"),
              t("settings.imVerificationTokenHint"),
            )}
            {secretField(
              "encryptKey",
              t("settings.imEncryptKey"),
              channel?.encrypt_key_configured ? replacePlaceholder : t("settings.imEncryptKeyPlaceholder"),
              t("settings.imEncryptKeyHint"),
            )}
          </div>
          <div className="im-channel-controls">
            <div className="im-channel-enable">
              <div>
                <strong>{t("settings.imEnabled")}</strong>
                <span>{t("settings.imEnabledHint")}</span>
              </div>
              <SettingsSwitch checked={form.enabled} label={t("settings.imEnabled")} disabled={busy} onChange={toggleEnabled} />
            </div>
            {channel && (
              <p className="im-channel-meta">
                {t("settings.imCredentialStatus", {
                  status: channel.app_secret_configured ? t("settings.imConfigured") : t("settings.imNotConfigured"),
                })}
                {" · "}
                {t("settings.imDiscoveredEndpoints", { count: channel.discovered_endpoint_count })}
                {failures !== null && ` · ${failures} failures`}
              </p>
            )}
          </div>
          {channel?.status_error && (
            <p className="im-channel-error" role="status">
              {channel.status_error}
            </p>
          )}
          <FormError message={error} />
          {saved && (
            <p className="im-channel-saved" role="status">
              <Check size={15} aria-hidden="true" />
              {t("settings.imSaved")}
            </p>
          )}
          <footer className="settings-save-footer im-channel-footer">
            {channel ? (
              <Button className="danger-text im-channel-delete" disabled={busy} onClick={remove}>
                <Trash2 size={15} aria-hidden="true" />
                {t("settings.imDelete")}
              </Button>
            ) : (
              <Button className="im-channel-cancel" disabled={busy} onClick={onCancel}>
                {t("settings.imCancel")}
              </Button>
            )}
            <Button type="submit" variant="primary" disabled={!canSave}>
              {busy ? t("common.saving") : t("settings.imSave")}
            </Button>
          </footer>
        </>
      )}
    </form>
  );
}
