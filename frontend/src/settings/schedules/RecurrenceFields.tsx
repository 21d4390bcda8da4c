import { type ChangeEvent, useId } from "react";
import { useI18n } from "../../foundation/i18n/useI18n";
import {
  type Frequency,
  frequencies,
  type Recurrence,
  scheduleToCron,
  timeText,
  weekdayList,
  withFrequency,
  withTimeText,
  withWeekdayToggled,
} from "./recurrence/recurrence";
import { PressedButton } from "./PressedButton";
import { recurrenceSummary, weekdayNames } from "./recurrence/recurrenceText";
import "./schedules.css";

export interface RecurrenceFieldsProps {
  recurrence: Recurrence;
  onChange(recurrence: Recurrence): void;
}

type NumberField = "minute" | "dayOfMonth" | "interval";

/** When the task runs: the frequency with the controls it needs, the custom expression and the summary. */
export function RecurrenceFields({ recurrence, onChange }: RecurrenceFieldsProps) {
  const i18n = useI18n();
  const id = useId();
  const { t, locale } = i18n;
  const { frequency } = recurrence;
  const cron = scheduleToCron(recurrence);
  const summary = recurrenceSummary(i18n, recurrence);
  const selectedDays = frequency === "weekly" ? weekdayList(recurrence.weekdays) : [];

  // An emptied number input sets its field to 0; the browser's range check refuses it on submit.
  const numberInput = (field: NumberField, label: string, min: number, max: number) => (
    <label className="settings-field qm-form-row">
      <span>{label}</span>
      <input
        className="qm-field"
        type="number"
        required
        min={min}
        max={max}
        step={1}
        value={recurrence[field]}
        onChange={(event: ChangeEvent<HTMLInputElement>) =>
          onChange({ ...recurrence, [field]: event.target.value === "" ? 0 : Number(event.target.value) })
        }
      />
    </label>
  );

  return (
    <>
      <div className="schedule-form-columns">
        <label className="settings-field qm-form-row">
          <span>{t("schedules.frequency")}</span>
          <select
            className="settings-select qm-field"
            value={frequency}
            onChange={(event) => onChange(withFrequency(recurrence, event.target.value as Frequency))}
          >
            {frequencies.map((entry) => (
              <option key={entry} value={entry}>
                {t(`schedules.frequency.${entry}`)}
              </option>
            ))}
          </select>
        </label>
        {(frequency === "daily" || frequency === "weekly" || frequency === "monthly") && (
          <label className="settings-field qm-form-row">
            <span>{t("schedules.atTime")}</span>
            <input
              className="qm-field"
              type="time"
              required
              value={timeText(recurrence)}
              onChange={(event) => onChange(withTimeText(recurrence, event.target.value))}
            />
          </label>
        )}
        {frequency === "hourly" && numberInput("minute", t("schedules.minuteOfHour"), 0, 59)}
        {frequency === "interval" && numberInput("interval", t("schedules.intervalMinutes"), 1, 59)}
        {frequency === "monthly" && numberInput("dayOfMonth", t("schedules.dayOfMonth"), 1, 31)}
      </div>
      {frequency === "weekly" && (
        <div className="schedule-weekdays" role="group" aria-label={t("schedules.weekdays")}>
          {weekdayNames(locale).map((name, day) => (
            <PressedButton key={name} pressed={selectedDays.includes(day)} onClick={() => onChange(withWeekdayToggled(recurrence, day))}>
              {name}
            </PressedButton>
          ))}
        </div>
      )}
      {frequency === "custom" && (
        <div className="settings-field qm-form-row">
          <span id={`${id}-cron-label`}>{t("schedules.customCron")}</span>
          <input
            type="text"
            required
            aria-labelledby={`${id}-cron-label`}
            aria-describedby={`${id}-cron-hint`}
            className="schedule-cron-input qm-field"
            placeholder="0 9 * * 1-5"
            spellCheck={false}
            autoComplete="off"
            value={recurrence.custom}
            onChange={(event) => onChange({ ...recurrence, custom: event.target.value })}
          />
          <small className="qm-field-hint" id={`${id}-cron-hint`}>{t("schedules.cronHint")}</small>
        </div>
      )}
      <p className="schedule-summary" role="status">
        {summary && <span className="schedule-summary-text">{summary}</span>}
        {cron && <span className="schedule-cron-line">{t("schedules.cronPreview", { cron })}</span>}
      </p>
    </>
  );
}
