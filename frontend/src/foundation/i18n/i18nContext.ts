import { createContext } from "react";
import type { MessageParams } from "./interpolate";
import { defaultLocale, type Locale, type LocalePreference } from "./locales";
import type { BuiltMessageKey, MessageKey } from "./messages";
import { translate } from "./translate";

export type TranslationKey = MessageKey | BuiltMessageKey;

export interface I18nContextValue {
  /** The resolved locale, always one of the supported ones. */
  locale: Locale;
  preference: LocalePreference;
  setPreference(preference: LocalePreference): void;
  t(key: TranslationKey, params?: MessageParams): string;
  /** Formats a runtime timestamp text or a number of milliseconds; an invalid date shows as given. */
  formatDateTime(value: string | number, options?: Intl.DateTimeFormatOptions): string;
  formatNumber(value: number, options?: Intl.NumberFormatOptions): string;
}

export function createI18nValue(
  locale: Locale,
  preference: LocalePreference,
  setPreference: (preference: LocalePreference) => void,
): I18nContextValue {
  // Making a format is far dearer than using one, and views format with the same few options again and again.
  const dateFormats = new WeakMap<Intl.DateTimeFormatOptions, Intl.DateTimeFormat>();
  let plainDateFormat: Intl.DateTimeFormat | null = null;
  const dateFormat = (options?: Intl.DateTimeFormatOptions) => {
    if (!options) return (plainDateFormat ??= new Intl.DateTimeFormat(locale));
    let format = dateFormats.get(options);
    if (!format) {
      format = new Intl.DateTimeFormat(locale, options);
      dateFormats.set(options, format);
    }
    return format;
  };
  return {
    locale,
    preference,
    setPreference,
    t: (key, params) => translate(locale, key, params),
    formatDateTime: (value, options) => {
      try {
        return dateFormat(options).format(new Date(value));
      } catch {
        // Intl throws a RangeError for an invalid date or option; the raw value is still worth showing.
        return String(value);
      }
    },
    formatNumber: (value, options) => {
      try {
        return new Intl.NumberFormat(locale, options).format(value);
      } catch {
        return String(value);
      }
    },
  };
}

/** What a component outside the provider sees: English texts and formats, and a preference that cannot change. */
export const I18nContext = createContext<I18nContextValue>(createI18nValue(defaultLocale, "system", () => {}));

/** A context value that shows every text as "[[key]]" followed by its parameters, so view tests can tell
 * which key was shown, and with what, without depending on the wording. */
export function pseudoLocaleValue(): I18nContextValue {
  return {
    ...createI18nValue(defaultLocale, "system", () => {}),
    t: (key, params) => (params ? `[[${key}]] ${JSON.stringify(params)}` : `[[${key}]]`),
  };
}
