// The human-readable side of a recurrence: weekday names and the one-line summary. Names and times are
// computed on UTC dates in the UTC zone, so that the user's zone never shifts a day or an hour.
import type { I18nContextValue } from "../../../foundation/i18n/i18nContext";
import { bound, type Recurrence, weekdayList } from "./recurrence";

/** 2024-01-07 is a Sunday, so index 0 is Sunday in every locale. */
const firstSunday = Date.UTC(2024, 0, 7);
const dayMs = 86_400_000;

/** The locale's short weekday names, Sunday first. */
export function weekdayNames(locale: string): string[] {
  const format = new Intl.DateTimeFormat(locale, { weekday: "short", timeZone: "UTC" });
  return Array.from({ length: 7 }, (_, day) => format.format(firstSunday + day * dayMs));
}

/** The hour and minute as the locale writes a two-digit time of day. */
export function formatTimeOfDay(locale: string, hour: number, minute: number): string {
  const format = new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit", timeZone: "UTC" });
  return format.format(Date.UTC(2024, 0, 1, bound(hour, 0, 23), bound(minute, 0, 59)));
}

/** The locale's short "a, b and c"; a comma and a space where the web view has no list formatter. */
export function joinList(locale: string, items: readonly string[]): string {
  if (typeof Intl.ListFormat !== "function") return items.join(", ");
  return new Intl.ListFormat(locale, { style: "short", type: "conjunction" }).format(items);
}

/** The line that says when the task runs; none for a custom expression. */
export function recurrenceSummary({ locale, t }: Pick<I18nContextValue, "locale" | "t">, recurrence: Recurrence): string | null {
  const time = () => formatTimeOfDay(locale, recurrence.hour, recurrence.minute);
  switch (recurrence.frequency) {
    case "hourly":
      return t("schedules.summary.hourly", { minute: String(bound(recurrence.minute, 0, 59)).padStart(2, "0") });
    case "daily":
      return t("schedules.summary.daily", { time: time() });
    case "weekly": {
      const names = weekdayNames(locale);
      const weekdays = joinList(locale, weekdayList(recurrence.weekdays).map((day) => names[day]!));
      return t("schedules.summary.weekly", { weekdays, time: time() });
    }
    case "monthly":
      return t("schedules.summary.monthly", { day: String(bound(recurrence.dayOfMonth, 1, 31)), time: time() });
    case "interval":
      return t("schedules.summary.interval", { minutes: String(bound(recurrence.interval, 1, 59)) });
    case "custom":
      return null;
  }
}
