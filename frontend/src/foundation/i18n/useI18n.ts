import { useContext } from "react";
import { I18nContext, type I18nContextValue } from "./i18nContext";

export function useI18n(): I18nContextValue {
  return useContext(I18nContext);
}
