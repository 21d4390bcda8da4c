// The label of a message that arrived through a bound IM chat: provider, who, what kind of chat, channel.
import type { TranslationKey } from "../../../foundation/i18n/i18nContext";
import type { ImProvider, MessageSource } from "../../../foundation/runtime";
import { escapeForPattern } from "./escapeForPattern";

type Translate = (key: TranslationKey) => string;

const providerLabelKeys: Readonly<Record<string, TranslationKey>> = {
  feishu: "chat.imProviderFeishu",
  dingtalk: "chat.imProviderDingtalk",
};

/** The platforms' own names, which IM chats often carry at the start of their names. */
const platformNames: Readonly<Record<string, string>> = { feishu: "飞书", dingtalk: "钉钉" };

export function imProviderLabel(provider: ImProvider | string, t: Translate): string {
  return t(providerLabelKeys[provider] ?? "chat.imProviderWecom");
}

/**
 * Removes a leading provider name ("Feishu · ", "飞书群聊 ", ...) that repeats what the label already says:
 * first the localized provider label, then the platform's own name; case-sensitive.
 */
export function stripImProviderPrefix(name: string, provider: ImProvider | string, t: Translate): string {
  let text = name;
  for (const prefix of [imProviderLabel(provider, t), platformNames[provider] ?? "企业微信"]) {
    text = text.replace(new RegExp(`^${escapeForPattern(prefix)}(?:群聊|群|私聊)?(?:\\s*·\\s*|\\s+)`), "");
  }
  return text;
}

function firstPresent(...values: (string | null | undefined)[]): string {
  return values.find((value) => value && value.trim())?.trim() ?? "";
}

function imSourceSubject(source: MessageSource, t: Translate): string {
  const subject =
    source.subject_type === "group"
      ? firstPresent(source.subject_name, source.display_name, source.subject_id)
      : firstPresent(source.sender_name, source.sender_id, source.display_name, source.subject_id);
  return stripImProviderPrefix(subject, source.provider, t).trim() || source.subject_id;
}

export function imSourceLabel(source: MessageSource, t: Translate): string {
  return [
    imProviderLabel(source.provider, t),
    imSourceSubject(source, t),
    t(source.subject_type === "group" ? "chat.imSubjectGroup" : "chat.imSubjectDirect"),
    source.channel_name ?? "",
  ]
    .filter(Boolean)
    .join(" · ");
}
