import { type FormEvent, useEffect, useId, useRef, useState } from "react";
import { Button } from "../../foundation/controls/Button";
import { errorMessage } from "../../foundation/errorMessage";
import { useI18n } from "../../foundation/i18n/useI18n";
import { type Conversation, type Project, RuntimeClient, type ScheduledTask } from "../../foundation/runtime";
import { scheduleToCron } from "./recurrence/recurrence";
import { PressedButton } from "./PressedButton";
import { RecurrenceFields } from "./RecurrenceFields";
import {
  createDraft,
  draftDefinition,
  offeredCapabilities,
  saveFailureText,
  type ScheduleDraft,
  withCapabilityToggled,
} from "./scheduleDraft";
import { FormError } from "../shared/FormError";
import { SettingsSwitch } from "../shared/SettingsSwitch";
import { scheduleDateOptions } from "./status/scheduleDates";
import { useAvailableChats } from "./useAvailableChats";
import { useSchedulePreview } from "./useSchedulePreview";
import "./schedules.css";

export interface ScheduleFormProps {
  projects: readonly Project[];
  defaultProjectId: string | null;
  lockedProjectId: string | null;
  lockedConversation: Pick<Conversation, "id" | "title"> | null;
  /** The task to edit, or null for a new one. */
  schedule: ScheduledTask | null;
  onSaved(task: ScheduledTask): void;
  onClose(): void;
}

/** A choice made before the form opened, shown read-only. */
function LockedField({ label, value, hint }: { label: string; value: string; hint: string }) {
  return (
    <div className="schedule-form-meta">
      <span>{label}</span>
      <strong>{value}</strong>
      <small>{hint}</small>
    </div>
  );
}

/** Creates or edits one scheduled task. The draft is built once; later props do not rebuild it. */
export function ScheduleForm(props: ScheduleFormProps) {
  const { projects, lockedProjectId, lockedConversation, schedule, onSaved, onClose } = props;
  const { t, formatDateTime } = useI18n();
  const id = useId();
  const [draft, setDraft] = useState<ScheduleDraft>(() => createDraft(props));
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const savingRef = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const editing = schedule !== null;
  const choosesChat = !editing && !lockedConversation;
  const chats = useAvailableChats(draft.projectId, choosesChat);
  const cron = scheduleToCron(draft.schedule);
  const preview = useSchedulePreview(cron, draft.timezone);
  const canSave = !saving && draft.name.trim() !== "" && draft.prompt.trim() !== "" && cron !== "" && preview.error === null;

  const change = (update: Partial<ScheduleDraft>) => setDraft((current) => ({ ...current, ...update }));

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (savingRef.current || !canSave) return;
    savingRef.current = true;
    setSaving(true);
    const definition = draftDefinition(draft);
    try {
      const saved = schedule
        ? await RuntimeClient.updateSchedule(schedule.id, definition)
        : await RuntimeClient.createSchedule({ project_id: draft.projectId, conversation_id: draft.conversationId, ...definition });
      if (mounted.current) onSaved(saved);
    } catch (error) {
      if (mounted.current) setSaveError(saveFailureText(t, errorMessage(error)));
    } finally {
      savingRef.current = false;
      if (mounted.current) setSaving(false);
    }
  };

  const lockedProjectName = projects.find((project) => project.id === lockedProjectId)?.display_name ?? lockedProjectId ?? "";

  return (
    <form className="schedule-form" onSubmit={(event) => void submit(event)}>
      {lockedProjectId ? (
        <LockedField label={t("schedules.project")} value={lockedProjectName} hint={t("schedules.projectLocked")} />
      ) : (
        <label className="settings-field qm-form-row">
          <span>{t("schedules.project")}</span>
          <select
            className="settings-select qm-field"
            required
            value={draft.projectId}
            onChange={(event) => change({ projectId: event.target.value, conversationId: null })}
          >
            {projects.map((project) => (
              <option key={project.id} value={project.id}>
                {project.display_name}
              </option>
            ))}
          </select>
        </label>
      )}

      {lockedConversation && !editing && (
        <LockedField label={t("schedules.chat")} value={lockedConversation.title} hint={t("schedules.chatLocked")} />
      )}
      {choosesChat && (
        <div className="settings-field qm-form-row">
          <span id={`${id}-chat-label`}>{t("schedules.chat")}</span>
          <select
            className="settings-select qm-field"
            aria-labelledby={`${id}-chat-label`}
            aria-describedby={`${id}-chat-hint`}
            value={draft.conversationId ?? ""}
            onChange={(event) => change({ conversationId: event.target.value || null })}
          >
            <option value="">{t("schedules.chatNew")}</option>
            {chats.chats.map((chat) => (
              <option key={chat.id} value={chat.id}>
                {chat.title}
              </option>
            ))}
          </select>
          <small className="qm-field-hint" id={`${id}-chat-hint`}>{chats.loading ? t("common.loading") : (chats.error ?? t("schedules.chatHint"))}</small>
        </div>
      )}

      <label className="settings-field qm-form-row">
        <span>{t("schedules.name")}</span>
        <input
          className="qm-field"
          type="text"
          required
          placeholder={t("schedules.namePlaceholder")}
          value={draft.name}
          onChange={(event) => change({ name: event.target.value })}
        />
      </label>

      <RecurrenceFields recurrence={draft.schedule} onChange={(recurrence) => change({ schedule: recurrence })} />

      <label className="settings-field qm-form-row">
        <span>{t("schedules.prompt")}</span>
        <textarea
          className="qm-field"
          required
          rows={3}
          placeholder={t("schedules.promptPlaceholder")}
          value={draft.prompt}
          onChange={(event) => change({ prompt: event.target.value })}
        />
      </label>

      <div className="schedule-form-option">
        <label className="schedule-form-switch-row">
          <SettingsSwitch checked={draft.catchUp} label={t("schedules.catchUp")} onChange={() => change({ catchUp: !draft.catchUp })} />
          <span>{t("schedules.catchUp")}</span>
        </label>
        <small>{t("schedules.catchUpHint")}</small>
      </div>

      <div className="schedule-capabilities">
        {offeredCapabilities.map(({ ref, label }) => (
          <PressedButton
            key={ref}
            pressed={draft.capabilityRefs.includes(ref)}
            onClick={() => change({ capabilityRefs: withCapabilityToggled(draft.capabilityRefs, ref) })}
          >
            {t(label)}
          </PressedButton>
        ))}
      </div>

      <section className="schedule-preview" aria-labelledby="schedule-preview-caption">
        <strong id="schedule-preview-caption">{t("schedules.preview")}</strong>
        {preview.error ? (
          <FormError message={preview.error} />
        ) : preview.runs.length > 0 ? (
          <ol className="qm-plain-list">
            {preview.runs.map((run, index) => (
              <li key={`${index}:${run}`}>
                <time dateTime={run}>{formatDateTime(run, scheduleDateOptions)}</time>
              </li>
            ))}
          </ol>
        ) : (
          <p className="schedule-preview-pending">{t("schedules.previewPending")}</p>
        )}
      </section>

      <FormError message={saveError} />

      <footer className="settings-save-footer">
        <button type="button" className="schedule-cancel" disabled={saving} onClick={onClose}>
          {t("common.cancel")}
        </button>
        <Button type="submit" variant="primary" disabled={!canSave}>
          {editing ? t("common.save") : t("schedules.create")}
        </Button>
      </footer>
    </form>
  );
}
