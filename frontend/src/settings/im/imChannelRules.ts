// What the IM channel editor sends, how it reports failures and when it follows its channel.
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import { ApiError, type FeishuChannelWrite, type ImChannel, type ImChannelStatus } from "../../foundation/runtime";

export const imChannelStatusKeys: Record<ImChannelStatus, TranslationKey> = {
  disabled: "settings.imStatusDisabled",
  missing_credentials: "settings.imStatusMissingCredentials",
  starting: "settings.imStatusStarting",
  connecting: "settings.imStatusConnecting",
  running: "settings.imStatusRunning",
  reconnecting: "settings.imStatusReconnecting",
  error: "settings.imStatusError",
};

/** What one editor holds; the three secrets always start empty. */
export interface ImEditorForm {
  name: string;
  appId: string;
  appSecret: string;
  verificationToken: string;
  encryptKey: string;
  enabled: boolean;
}

/** The channel's values that an editor last took. */
export interface ImTakenValues {
  channelId: string | null;
  name: string;
  appId: string;
  enabled: boolean;
  appSecretConfigured: boolean;
}

export function formFromChannel(channel: ImChannel | undefined): ImEditorForm {
  return {
    name: channel?.name ?? "",
    appId: channel?.app_id ?? "",
    appSecret: "",
    verificationToken: "",
    encryptKey: "",
    enabled: channel?.enabled ?? false,
  };
}

export function takenFrom(channel: ImChannel | undefined): ImTakenValues {
  return {
    channelId: channel?.channel_id ?? null,
    name: channel?.name ?? "",
    appId: channel?.app_id ?? "",
    enabled: channel?.enabled ?? false,
    appSecretConfigured: channel?.app_secret_configured ?? false,
  };
}

/** A change of these values resets the editor; status, other flags and counters leave it alone. */
export function channelChanged(channel: ImChannel, taken: ImTakenValues): boolean {
  return (
    channel.channel_id !== taken.channelId ||
    channel.name !== taken.name ||
    channel.app_id !== taken.appId ||
    channel.enabled !== taken.enabled ||
    channel.app_secret_configured !== taken.appSecretConfigured
  );
}

/** Typed and not saved: a name or App ID other than the one taken, or any secret. */
export function hasUnsavedEdits(form: ImEditorForm, taken: ImTakenValues): boolean {
  return form.name !== taken.name || form.appId !== taken.appId || form.appSecret !== "" || form.verificationToken !== "" || form.encryptKey !== "";
}

export interface FollowedChannel {
  form: ImEditorForm;
  taken: ImTakenValues;
  /** The form was taken from the channel again (its error and saved notice go too). */
  reset: boolean;
}

/**
 * How an editor follows its channel. After the user's own save, toggle or deletion (`own`) a changed
 * channel resets the form. A change that a poll or load brings resets it only while it holds no unsaved
 * edit; otherwise the typed values stay, the switch follows the channel (it acts at once, it is not typed)
 * and the taken values stay, so the reset comes with the first poll after the edits are saved or undone.
 */
export function followChannel(form: ImEditorForm, taken: ImTakenValues, channel: ImChannel, own: boolean): FollowedChannel {
  if (!channelChanged(channel, taken)) return { form, taken, reset: false };
  if (own || !hasUnsavedEdits(form, taken)) return { form: formFromChannel(channel), taken: takenFrom(channel), reset: true };
  return { form: form.enabled === channel.enabled ? form : { ...form, enabled: channel.enabled }, taken, reset: false };
}

/** The save body, keys in the runtime's order: an empty App Secret keeps the saved one, as do absent
 * verification token and encrypt key. */
export function imSaveBody(form: ImEditorForm): FeishuChannelWrite {
  const body: FeishuChannelWrite = { name: form.name.trim(), app_id: form.appId.trim(), app_secret: form.appSecret, enabled: form.enabled };
  const verificationToken = form.verificationToken.trim();
  if (verificationToken) body.verification_token = verificationToken;
  const encryptKey = form.encryptKey.trim();
  if (encryptKey) body.encrypt_key = encryptKey;
  return body;
}

type Translate = (key: TranslationKey) => string;

/** A failed save or switch: the one translated refusal, else the runtime's message, else a fixed text. */
export function imSaveErrorText(error: unknown, t: Translate): string {
  if (error instanceof ApiError) return error.code === "im_credentials_required" ? t("settings.imCredentialsRequired") : error.message;
  return t("settings.imSaveError");
}

/** A failed deletion, load or setting change: the error's own message, else the fixed text. */
export function imFailureText(error: unknown, t: Translate, fallback: TranslationKey): string {
  return error instanceof Error ? error.message : t(fallback);
}

/** The number of failures in a row that the channel's health reports, when it is not zero. */
export function consecutiveFailures(channel: ImChannel): number | null {
  const health = channel.health;
  if (!health || Array.isArray(health)) return null;
  const failures = health.consecutive_failures;
  return typeof failures === "number" && failures !== 0 ? failures : null;
}
