import { errorMessage } from "../../foundation/errorMessage";
import type { I18nContextValue } from "../../foundation/i18n/i18nContext";

/**
 * A failure's text, where the web view's own text for a request that reached no server (compared exactly)
 * becomes the explanation that the local runtime cannot be reached.
 */
export function runtimeErrorText(error: unknown, t: I18nContextValue["t"]): string {
  const text = errorMessage(error);
  return text === t("settings.failedToFetch") ? t("settings.runtimeUnavailable") : text;
}
