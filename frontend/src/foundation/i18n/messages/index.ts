import type { Locale } from "../locales";
import { enUS } from "./en-US";
import { zhCN } from "./zh-CN";

/** A key of the dictionaries; a literal that names no key fails the type check. */
export type MessageKey = keyof typeof enUS;

/** Keys completed at run time from a value the runtime reports. Such a value may be outside the known set,
 * so the result may name no entry; translation then shows the key itself. */
export type BuiltMessageKey = `schedules.frequency.${string}` | `schedules.status.${string}` | `mcp.connectionState.${string}`;

export const messagesByLocale: Readonly<Record<Locale, Readonly<Record<MessageKey, string>>>> = {
  "en-US": enUS,
  "zh-CN": zhCN,
};
