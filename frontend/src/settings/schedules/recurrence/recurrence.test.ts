import { afterEach, describe, expect, it, vi } from "vitest";
import { createI18nValue } from "../../../foundation/i18n/i18nContext";
import type { Locale } from "../../../foundation/i18n/locales";
import {
  bound,
  cronToRecurrence,
  defaultRecurrence,
  type Recurrence,
  scheduleToCron,
  timeText,
  withFrequency,
  withTimeText,
  withWeekdayToggled,
} from "./recurrence";
import { recurrenceSummary, weekdayNames } from "./recurrenceText";

const recurrence = (change: Partial<Recurrence>): Recurrence => ({ ...defaultRecurrence, ...change });
const summary = (locale: Locale, value: Recurrence) => recurrenceSummary(createI18nValue(locale, locale, () => {}), value);

describe("bound", () => {
  it.each([
    [4.4, 4],
    [4.5, 5],
    [-3, 0],
    [75, 59],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
  ])("bounds %s to %s within 0-59", (value, expected) => {
    expect(bound(value, 0, 59)).toBe(expected);
  });
});

describe("scheduleToCron and cronToRecurrence", () => {
  it.each<[string, Partial<Recurrence>, string, (keyof Recurrence)[]]>([
    ["hourly", { frequency: "hourly", minute: 7 }, "7 * * * *", ["minute"]],
    ["daily", { frequency: "daily", minute: 30, hour: 18 }, "30 18 * * *", ["minute", "hour"]],
    ["weekly", { frequency: "weekly", minute: 5, hour: 6, weekdays: [5, 1, 3, 1] }, "5 6 * * 1,3,5", ["minute", "hour"]],
    ["monthly", { frequency: "monthly", minute: 0, hour: 23, dayOfMonth: 31 }, "0 23 31 * *", ["minute", "hour", "dayOfMonth"]],
    ["interval", { frequency: "interval", interval: 45 }, "*/45 * * * *", ["interval"]],
  ])("builds %s and reads it back as itself", (frequency, change, cron, fields) => {
    const built = scheduleToCron(recurrence(change));
    expect(built).toBe(cron);
    const reread = cronToRecurrence(built);
    expect(reread.frequency).toBe(frequency);
    for (const field of fields) expect(reread[field], field).toEqual(recurrence(change)[field]);
    if (frequency === "weekly") expect(reread.weekdays).toEqual([1, 3, 5]);
  });

  it.each<[string, Partial<Recurrence>]>([
    ["0 9 * * *", { frequency: "daily", minute: 0, hour: 9 }],
    ["00 09 * * 7,1", { frequency: "weekly", minute: 0, hour: 9, weekdays: [0, 1] }],
    ["  15 * * * *  ", { frequency: "hourly", minute: 15 }],
    ["*/5 * * * *", { frequency: "interval", interval: 5 }],
    ["0 9 1 * *", { frequency: "monthly", dayOfMonth: 1 }],
    ["0 9 * * 1-5", { frequency: "custom", custom: "0 9 * * 1-5" }],
    ["*/0 * * * *", { frequency: "custom", custom: "*/0 * * * *" }],
    ["*/60 * * * *", { frequency: "custom", custom: "*/60 * * * *" }],
    ["0 9 1,15 * *", { frequency: "custom", custom: "0 9 1,15 * *" }],
    ["0 9 * 1 *", { frequency: "custom", custom: "0 9 * 1 *" }],
    ["0  9 * * 1-5 ", { frequency: "custom", custom: "0  9 * * 1-5" }],
    ["0 9 * *", { frequency: "custom", custom: "0 9 * *" }],
    ["60 9 * * *", { frequency: "custom", custom: "60 9 * * *" }],
    ["0 24 * * *", { frequency: "custom", custom: "0 24 * * *" }],
    ["5 * 1 * *", { frequency: "custom", custom: "5 * 1 * *" }],
    ["0 9 * * 8", { frequency: "custom", custom: "0 9 * * 8" }],
    ["0 9 * * MON", { frequency: "custom", custom: "0 9 * * MON" }],
    ["0 9 1 * 1", { frequency: "custom", custom: "0 9 1 * 1" }],
    ["007 9 * * *", { frequency: "custom", custom: "007 9 * * *" }],
  ])("reads %j as its form", (cron, change) => {
    expect(cronToRecurrence(cron)).toEqual(recurrence(change));
  });

  it.each([
    ["a custom text of daily shape reopens as daily", "0 9 * * *", "0 9 * * *"],
    ["weekday 7 is written as 0, the days sorted without leading zeros", "00 09 * * 7,1", "0 9 * * 0,1"],
    ["duplicate weekdays are written once", "0 9 * * 3,3,0,7", "0 9 * * 0,3"],
  ])("%s", (_, stored, resaved) => {
    expect(scheduleToCron(cronToRecurrence(stored))).toBe(resaved);
  });

  it.each<[Partial<Recurrence>, string]>([
    [{ frequency: "interval", interval: 60 }, "*/59 * * * *"],
    [{ frequency: "interval", interval: 0 }, "*/1 * * * *"],
    [{ frequency: "monthly", dayOfMonth: 0 }, "0 9 1 * *"],
    [{ frequency: "hourly", minute: 59.6 }, "59 * * * *"],
    [{ frequency: "weekly", weekdays: [] }, "0 9 * * 1"],
    [{ frequency: "custom", custom: "  1 2 3 4 5 " }, "1 2 3 4 5"],
    [{}, "0 9 * * *"],
  ])("builds %j as %j", (change, cron) => {
    expect(scheduleToCron(recurrence(change))).toBe(cron);
  });
});

describe("the time text", () => {
  it("shows two digits each", () => {
    expect(timeText(recurrence({ hour: 7, minute: 5 }))).toBe("07:05");
  });

  it.each([
    ["9:5", "09:05"],
    [" 18:30 ", "18:30"],
    ["24:00", "23:00"],
    ["12:75", "12:59"],
  ])("applies %j as %s", (text, shown) => {
    expect(timeText(withTimeText(defaultRecurrence, text))).toBe(shown);
  });

  it.each(["", "9", "9:", "123:00", "ab:cd", "9:00 PM"])("leaves the recurrence alone for %j", (text) => {
    const before = recurrence({ hour: 14, minute: 20 });
    expect(withTimeText(before, text)).toBe(before);
  });
});

describe("weekdays", () => {
  it("selects Monday when weekly is chosen with no day, so the saved text and the summary agree", () => {
    const chosen = withFrequency(recurrence({ weekdays: [] }), "weekly");
    expect(chosen.weekdays).toEqual([1]);
    expect(scheduleToCron(chosen)).toBe("0 9 * * 1");
    expect(summary("en-US", chosen)).toBe("Every Mon at 09:00 AM");
  });

  it("keeps the other fields when the frequency changes and back", () => {
    const custom = withFrequency(recurrence({ hour: 17, minute: 45 }), "custom");
    expect(custom.custom).toBe("");
    expect(timeText(withFrequency(custom, "daily"))).toBe("17:45");
  });

  it.each<[number[], number, number[]]>([
    [[1], 3, [1, 3]],
    [[1, 3], 1, [3]],
    [[1], 1, [1]],
    [[], 0, [0]],
  ])("toggling %j with day %i gives %j", (weekdays, day, expected) => {
    expect(withWeekdayToggled(recurrence({ frequency: "weekly", weekdays }), day).weekdays).toEqual(expected);
  });

  it.each<[Locale, string[]]>([
    ["en-US", ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"]],
    ["zh-CN", ["周日", "周一", "周二", "周三", "周四", "周五", "周六"]],
  ])("are named in %s Sunday first", (locale, names) => {
    expect(weekdayNames(locale)).toEqual(names);
  });
});

describe("the summary", () => {
  it.each<[Locale, Partial<Recurrence>, string | null]>([
    ["en-US", { frequency: "weekly", weekdays: [1] }, "Every Mon at 09:00 AM"],
    ["en-US", { frequency: "weekly", weekdays: [5, 1, 3] }, "Every Mon, Wed, & Fri at 09:00 AM"],
    ["en-US", { frequency: "daily", hour: 0, minute: 0 }, "Every day at 12:00 AM"],
    ["en-US", { frequency: "hourly", minute: 5 }, "Every hour at :05"],
    ["en-US", { frequency: "monthly", dayOfMonth: 15, hour: 18, minute: 30 }, "Every month on day 15 at 06:30 PM"],
    ["en-US", { frequency: "interval", interval: 20 }, "Every 20 minutes"],
    ["en-US", { frequency: "custom", custom: "0 9 * * 1-5" }, null],
    ["zh-CN", { frequency: "daily", hour: 18, minute: 30 }, "每天 18:30"],
  ])("in %s for %j reads %j", (locale, change, expected) => {
    expect(summary(locale, recurrence(change))).toBe(expected);
  });

  describe("without a list formatter", () => {
    afterEach(() => vi.unstubAllGlobals());

    it("joins the weekdays with a comma and a space", () => {
      vi.stubGlobal("Intl", Object.assign(Object.create(Intl) as typeof Intl, { ListFormat: undefined }));
      expect(summary("en-US", recurrence({ frequency: "weekly", weekdays: [0, 6] }))).toBe("Every Sun, Sat at 09:00 AM");
    });
  });
});
