import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { readPreference, writePreference } from "../preferences/preferences";
import { createI18nValue, I18nContext } from "./i18nContext";
import { browserLanguages, resolveLocale, type LocalePreference } from "./locales";

/** Holds the language preference for the whole page. The preference is read once; afterwards the state is
 * the truth and storage is only written. The browser's languages are read on every render. The document's `lang`
 * names the active locale, for assistive technology and for the questions the desktop shell asks for the page. */
export function I18nProvider({ children }: { children: ReactNode }) {
  const [preference, setPreferenceState] = useState(() => readPreference("locale"));
  const locale = resolveLocale(preference, browserLanguages());
  const setPreference = useCallback((next: LocalePreference) => {
    setPreferenceState(next);
    writePreference("locale", next);
  }, []);
  useEffect(() => {
    document.documentElement.lang = locale;
  }, [locale]);
  const value = useMemo(() => createI18nValue(locale, preference, setPreference), [locale, preference, setPreference]);
  return <I18nContext value={value}>{children}</I18nContext>;
}
