import { describe, expect, it } from "vitest";
import { createI18nValue } from "../../foundation/i18n/i18nContext";
import type { ImBinding, ImProvider } from "../../foundation/runtime";
import { imMarkerTitle, scheduleButtonTitle, type ScheduleMarkerFields } from "./markerTexts";

const { t, formatDateTime } = createI18nValue("en-US", "en-US", () => {});
const nextRun = "2026-03-04T05:06:00Z";
const time = formatDateTime(nextRun, { dateStyle: "short", timeStyle: "short" });

const binding = (provider: ImProvider | string, displayName: string | null, subjectId = "oc_1") =>
  ({ endpoint: { provider, display_name: displayName, subject_id: subjectId } }) as unknown as ImBinding;

describe("IM marker title", () => {
  it.each([
    ["one binding: provider and name", [binding("dingtalk", "Ops room")], "DingTalk · Ops room"],
    ["an empty display name shows the subject id", [binding("feishu", "", "ou_42")], "Feishu · ou_42"],
    ["several: distinct providers in order of first appearance and the count", [binding("feishu", "A"), binding("feishu", "B"), binding("dingtalk", "C")], "Feishu + DingTalk · 3"],
    ["an unknown provider reads as WeCom", [binding("slack", "Lee")], "WeCom · Lee"],
  ])("%s", (_case, bindings, expected) => {
    expect(imMarkerTitle(bindings, t)).toBe(expected);
  });
});

describe("schedule button title", () => {
  const schedule = (change: Partial<ScheduleMarkerFields>): ScheduleMarkerFields => ({
    name: "Nightly",
    enabled: true,
    outcome: null,
    next_run_at: nextRun,
    chat_active: true,
    ...change,
  });
  it.each([
    ["turned off", { enabled: false }, "Scheduled task: Nightly (turned off) · Click to enable"],
    ["idle", {}, `Scheduled task: Nightly · next ${time} · Click to turn off`],
    ["last run fine", { outcome: "ok" as const }, `Scheduled task: Nightly · next ${time} · Click to turn off`],
    ["running", { outcome: "running" as const }, `Scheduled task: Nightly · next ${time} · Running now · Click to turn off`],
    ["needs approval", { outcome: "needs_approval" as const }, `Scheduled task: Nightly · next ${time} · Waiting for your approval · Click to turn off`],
    ["failed", { outcome: "failed" as const }, `Scheduled task: Nightly · next ${time} · Last run failed · Click to turn off`],
    [
      "chat inactive",
      { chat_active: false },
      `Scheduled task: Nightly · next ${time} · Its chat or project is archived, so this task can neither be enabled nor run on demand.`,
    ],
    [
      "turned off and chat inactive",
      { enabled: false, outcome: "failed" as const, chat_active: false },
      "Scheduled task: Nightly (turned off) · Its chat or project is archived, so this task can neither be enabled nor run on demand.",
    ],
  ])("%s", (_case, change, expected) => {
    expect(scheduleButtonTitle(schedule(change), t, formatDateTime)).toBe(expected);
  });
});
