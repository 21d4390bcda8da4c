// The everyday recurrences that the schedule form edits with ordinary controls, and their translation to
// and from the five-field cron text that the runtime stores.

export type Frequency = "hourly" | "daily" | "weekly" | "monthly" | "interval" | "custom";

/** The frequency select's order. */
export const frequencies: readonly Frequency[] = ["daily", "weekly", "monthly", "hourly", "interval", "custom"];

/**
 * When a task runs. Every field is always present: switching the frequency keeps the others, so switching
 * back restores them. The numbers are what the user entered; builders bound them.
 */
export interface Recurrence {
  frequency: Frequency;
  minute: number;
  hour: number;
  /** 0 is Sunday. */
  weekdays: readonly number[];
  dayOfMonth: number;
  interval: number;
  custom: string;
}

export const defaultRecurrence: Readonly<Recurrence> = Object.freeze({
  frequency: "daily",
  minute: 0,
  hour: 9,
  weekdays: Object.freeze([1]),
  dayOfMonth: 1,
  interval: 15,
  custom: "",
});

const monday = 1;

/** Rounded, then clamped; a value that is not a finite number becomes the lower bound. */
export function bound(value: number, min: number, max: number): number {
  if (!Number.isFinite(value)) return min;
  return Math.min(max, Math.max(min, Math.round(value)));
}

/** The days a weekly task runs on: deduplicated, ascending, Monday when none is selected. */
export function weekdayList(weekdays: readonly number[]): number[] {
  const days = weekdays.length > 0 ? weekdays.map((day) => bound(day, 0, 6)) : [monday];
  return [...new Set(days)].sort((left, right) => left - right);
}

export function scheduleToCron(recurrence: Recurrence): string {
  const minute = bound(recurrence.minute, 0, 59);
  const hour = bound(recurrence.hour, 0, 23);
  switch (recurrence.frequency) {
    case "hourly":
      return `${minute} * * * *`;
    case "daily":
      return `${minute} ${hour} * * *`;
    case "weekly":
      return `${minute} ${hour} * * ${weekdayList(recurrence.weekdays).join(",")}`;
    case "monthly":
      return `${minute} ${hour} ${bound(recurrence.dayOfMonth, 1, 31)} * *`;
    case "interval":
      return `*/${bound(recurrence.interval, 1, 59)} * * * *`;
    case "custom":
      return recurrence.custom.trim();
  }
}

/** A one- or two-digit field within its range, else null. */
function numberField(text: string, min: number, max: number): number | null {
  if (!/^\d{1,2}$/.test(text)) return null;
  const value = Number(text);
  return value >= min && value <= max ? value : null;
}

function structuredForm(text: string): Partial<Recurrence> | null {
  const fields = text.trim().split(/\s+/);
  if (fields.length !== 5) return null;
  const [minuteField, hourField, dayField, monthField, weekdayField] = fields as [string, string, string, string, string];
  if (monthField !== "*") return null;

  const step = /^\*\/(\d{1,2})$/.exec(minuteField);
  if (step && hourField === "*" && dayField === "*" && weekdayField === "*") {
    const interval = numberField(step[1]!, 1, 59);
    return interval === null ? null : { frequency: "interval", interval };
  }

  const minute = numberField(minuteField, 0, 59);
  if (hourField === "*") {
    return minute !== null && dayField === "*" && weekdayField === "*" ? { frequency: "hourly", minute } : null;
  }
  const hour = numberField(hourField, 0, 23);
  if (minute === null || hour === null) return null;
  if (dayField === "*" && weekdayField === "*") return { frequency: "daily", minute, hour };
  if (dayField === "*" && /^[0-7](,[0-7])*$/.test(weekdayField)) {
    return { frequency: "weekly", minute, hour, weekdays: weekdayList(weekdayField.split(",").map((day) => Number(day) % 7)) };
  }
  const dayOfMonth = numberField(dayField, 1, 31);
  if (dayOfMonth !== null && weekdayField === "*") return { frequency: "monthly", minute, hour, dayOfMonth };
  return null;
}

/**
 * The recurrence a stored expression shows as: the first structured form it has, else custom with the
 * text as written (only its ends trimmed). Fields the form does not set keep the defaults.
 */
export function cronToRecurrence(text: string): Recurrence {
  return { ...defaultRecurrence, ...(structuredForm(text) ?? { frequency: "custom", custom: text.trim() }) };
}

const twoDigits = (value: number) => String(value).padStart(2, "0");

/** What the time input shows: "09:00". */
export function timeText(recurrence: Recurrence): string {
  return `${twoDigits(bound(recurrence.hour, 0, 23))}:${twoDigits(bound(recurrence.minute, 0, 59))}`;
}

/** An edited time text applied; a text that is not "h:m" (an emptied input) leaves the recurrence alone. */
export function withTimeText(recurrence: Recurrence, text: string): Recurrence {
  const match = /^(\d{1,2}):(\d{1,2})$/.exec(text.trim());
  if (!match) return recurrence;
  return { ...recurrence, hour: bound(Number(match[1]), 0, 23), minute: bound(Number(match[2]), 0, 59) };
}

/**
 * A frequency chosen. A weekly task always has a selected day, so that the buttons, the summary and the
 * saved text name the same days.
 */
export function withFrequency(recurrence: Recurrence, frequency: Frequency): Recurrence {
  const weekdays = frequency === "weekly" && recurrence.weekdays.length === 0 ? [monday] : recurrence.weekdays;
  return { ...recurrence, frequency, weekdays };
}

/** A weekday button clicked: the day is added or removed, except that the last selected day stays. */
export function withWeekdayToggled(recurrence: Recurrence, day: number): Recurrence {
  const selected = recurrence.weekdays.includes(day);
  if (selected && recurrence.weekdays.length === 1) return recurrence;
  const weekdays = selected ? recurrence.weekdays.filter((entry) => entry !== day) : weekdayList([...recurrence.weekdays, day]);
  return { ...recurrence, weekdays };
}
