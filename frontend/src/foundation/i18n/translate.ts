import { defaultLocale, type Locale } from "./locales";
import { interpolate, type MessageParams } from "./interpolate";
import { messagesByLocale, type BuiltMessageKey, type MessageKey } from "./messages";

/** The text of `key` in `locale` with its placeholders filled. A missing or empty text falls back to
 * English, and a key that neither dictionary holds shows as itself, so translation never fails. */
export function translate(locale: Locale, key: MessageKey | BuiltMessageKey, params?: MessageParams): string {
  const lookup = (dictionary: Readonly<Record<string, string>>) =>
    Object.hasOwn(dictionary, key) ? dictionary[key] : undefined;
  const text = lookup(messagesByLocale[locale]) || lookup(messagesByLocale[defaultLocale]);
  return text ? interpolate(text, params) : key;
}
