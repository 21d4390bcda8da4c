import { errorMessage } from "../../../foundation/errorMessage";
import { useI18n } from "../../../foundation/i18n/useI18n";
import type { ScheduledTask } from "../../../foundation/runtime";
import { SettingsSwitch } from "../../shared/SettingsSwitch";
import type { ScheduleActions } from "../../../foundation/schedules/useScheduleActions";
import "./status.css";

export interface ScheduleToggleProps {
  schedule: ScheduledTask;
  actions: ScheduleActions;
  /** null when the toggle starts, the failure's message when it fails. */
  onError(message: string | null): void;
  /** Followed by the words "Enabled" or "Disabled". */
  label?: boolean;
}

/** A task's enable switch. A task whose chat is inactive can be neither turned on nor off here. */
export function ScheduleToggle({ schedule, actions, onError, label = false }: ScheduleToggleProps) {
  const { t } = useI18n();
  const state = t(schedule.enabled ? "common.enabled" : "common.disabled");
  const toggle = () => {
    onError(null);
    actions.toggleEnabled(schedule).catch((error: unknown) => onError(errorMessage(error)));
  };
  const control = (
    <SettingsSwitch
      checked={schedule.enabled}
      label={schedule.name}
      tooltip={schedule.chat_active ? state : t("schedules.chatInactiveHint")}
      disabled={actions.busyIds.has(schedule.id) || !schedule.chat_active}
      onChange={toggle}
    />
  );
  if (!label) return <div className="schedule-switch">{control}</div>;
  return (
    <div className="schedule-dialog-switch">
      {control}
      <span>{state}</span>
    </div>
  );
}
