// The titles of a conversation row's IM marker and schedule button.
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import type { MessageParams } from "../../foundation/i18n/interpolate";
import type { ImBinding, ScheduledTask } from "../../foundation/runtime";
import { imProviderLabel } from "../transcript/messages/imSourceLabel";
import { scheduleMarkerState } from "./schedules/scheduleMarkerState";

type Translate = (key: TranslationKey, params?: MessageParams) => string;
type FormatDateTime = (value: string | number, options?: Intl.DateTimeFormatOptions) => string;

export function imMarkerTitle(bindings: readonly Pick<ImBinding, "endpoint">[], t: Translate): string {
  if (bindings.length === 1) {
    const { endpoint } = bindings[0]!;
    return `${imProviderLabel(endpoint.provider, t)} · ${endpoint.display_name || endpoint.subject_id}`;
  }
  const channels = [...new Set(bindings.map((binding) => imProviderLabel(binding.endpoint.provider, t)))];
  return t("chat.imEndpointMultiple", { channels: channels.join(" + "), count: bindings.length });
}

export type ScheduleMarkerFields = Pick<ScheduledTask, "name" | "enabled" | "outcome" | "next_run_at" | "chat_active">;

/** The schedule button's title and label: what the marker shows, then what a click would do. */
export function scheduleButtonTitle(schedule: ScheduleMarkerFields, t: Translate, formatDateTime: FormatDateTime): string {
  const state = scheduleMarkerState(schedule);
  let marker: string;
  if (state === "disabled") {
    marker = t("workspace.scheduleMarkerDisabled", { name: schedule.name });
  } else {
    const time = formatDateTime(schedule.next_run_at, { dateStyle: "short", timeStyle: "short" });
    marker = t("workspace.scheduleMarker", { name: schedule.name, time });
    if (state === "running") marker += ` · ${t("schedules.outcome.running")}`;
    else if (state === "attention")
      marker += ` · ${t(schedule.outcome === "needs_approval" ? "schedules.outcome.needsApproval" : "schedules.outcome.failed")}`;
  }
  const hint = !schedule.chat_active
    ? t("schedules.chatInactiveHint")
    : t(schedule.enabled ? "workspace.scheduleToggleDisable" : "workspace.scheduleToggleEnable");
  return `${marker} · ${hint}`;
}
