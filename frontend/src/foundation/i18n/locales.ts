export const supportedLocales = ["en-US", "zh-CN"] as const;
export type Locale = (typeof supportedLocales)[number];

export const defaultLocale: Locale = "en-US";

/** Each locale named in its own language; both names stay as they are whatever the active locale. */
export const localeLabels: Readonly<Record<Locale, string>> = {
  "en-US": "English",
  "zh-CN": "简体中文",
};

/** "system" follows the browser's languages. */
export const localePreferences = ["system", ...supportedLocales] as const;
export type LocalePreference = (typeof localePreferences)[number];

export function asSupportedLocale(value: unknown): Locale | null {
  return (supportedLocales as readonly unknown[]).includes(value) ? (value as Locale) : null;
}

export function isLocalePreference(value: unknown): value is LocalePreference {
  return (localePreferences as readonly unknown[]).includes(value);
}

/** Maps a browser language tag to a supported locale: an exact (case-sensitive) match first, then the
 * primary language alone, so every Chinese tag (zh-TW included) gives zh-CN and every English tag en-US. */
export function normalizeLocale(tag: string | null | undefined): Locale | null {
  if (!tag) return null;
  const hyphenated = tag.replaceAll("_", "-");
  const exact = asSupportedLocale(hyphenated);
  if (exact) return exact;
  const language = hyphenated.split("-")[0]!.toLowerCase();
  if (language === "zh") return "zh-CN";
  if (language === "en") return "en-US";
  return null;
}

export function resolveLocale(preference: LocalePreference, languages: readonly string[]): Locale {
  if (preference !== "system") return preference;
  for (const language of languages) {
    const locale = normalizeLocale(language);
    if (locale) return locale;
  }
  return defaultLocale;
}

export function browserLanguages(): string[] {
  if (typeof navigator === "undefined") return [];
  if (navigator.languages && navigator.languages.length > 0) return [...navigator.languages];
  return [navigator.language];
}
