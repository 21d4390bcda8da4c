import { X } from "lucide-react";
import { useEffect, useState } from "react";
import { IconButton } from "../../foundation/controls/IconButton";
import { ModalDialog } from "../../foundation/dialogs/ModalDialog";
import { useI18n } from "../../foundation/i18n/useI18n";
import { type Conversation, type Project, RuntimeClient, type ScheduledTask, subscribeRuntimeEvents } from "../../foundation/runtime";
import { ScheduleForm } from "./ScheduleForm";
import { ScheduleItemMeta } from "./status/ScheduleItemMeta";
import { useScheduleActions } from "../../foundation/schedules/useScheduleActions";
import "./schedules.css";

export interface ScheduleDialogProps {
  projects: readonly Project[];
  /** The project a new task is bound to, or null to let the user choose. */
  lockedProjectId: string | null;
  /** The chat a new task must run in, or null. */
  lockedConversation: Pick<Conversation, "id" | "title"> | null;
  eyebrow: string;
  /** The task to show and edit, or null for a new one. */
  schedule: ScheduledTask | null;
  onClose(): void;
  onSaved(task: ScheduledTask): void;
  onToggled(task: ScheduledTask): void;
  onDeleted(task: ScheduledTask): void;
  onOpenConversation?(projectId: string, conversationId: string): void;
}

/**
 * Keeps a copy of the task that follows the runtime: it is re-read on every workspace event while shown,
 * so the status and the title follow changes made elsewhere. Only the latest re-read is applied.
 */
function useFollowedTask(schedule: ScheduledTask | null) {
  const [copy, setCopy] = useState(schedule);
  const [given, setGiven] = useState(schedule);
  if (schedule !== given) {
    setGiven(schedule);
    setCopy(schedule);
  }

  const taskId = schedule?.id ?? null;
  useEffect(() => {
    if (taskId === null) return;
    let latestRead = 0;
    let open = true;
    const unsubscribe = subscribeRuntimeEvents(() => {
      const read = ++latestRead;
      RuntimeClient.schedules().then(
        (tasks) => {
          const found = tasks.find((task) => task.id === taskId);
          if (open && read === latestRead && found) setCopy(found);
        },
        () => {},
      );
    });
    return () => {
      open = false;
      unsubscribe();
    };
  }, [taskId]);

  return [copy, setCopy] as const;
}

/** Creates a task, or shows one with its status and actions above its form. */
export function ScheduleDialog(props: ScheduleDialogProps) {
  const { projects, lockedProjectId, lockedConversation, eyebrow, schedule, onClose, onSaved, onOpenConversation } = props;
  const { t } = useI18n();
  const [copy, setCopy] = useFollowedTask(schedule);
  const [error, setError] = useState<string | null>(null);
  const actions = useScheduleActions({
    onToggled: (task) => {
      setCopy(task);
      props.onToggled(task);
    },
    onStarted: (task) => onOpenConversation?.(task.project_id, task.conversation_id),
    onDeleted: props.onDeleted,
  });

  return (
    <ModalDialog className="schedule-dialog" labelledBy="schedule-dialog-title" onClose={onClose}>
      <header className="confirmation-heading schedule-dialog-heading">
        <div>
          <span className="eyebrow">{eyebrow}</span>
          <h2 id="schedule-dialog-title">{copy ? copy.name : t("workspace.newSchedule")}</h2>
        </div>
        <IconButton className="schedule-dialog-close" label={t("common.close")} icon={X} size={18} onClick={onClose} />
      </header>
      {copy && (
        <section className="schedule-dialog-status qm-card" aria-label={t("settings.schedules")}>
          <ScheduleItemMeta
            schedule={copy}
            actions={actions}
            onError={setError}
            error={error}
            showSwitch
            onOpenChat={onOpenConversation && (() => onOpenConversation(copy.project_id, copy.conversation_id))}
          />
        </section>
      )}
      <ScheduleForm
        key={copy?.id ?? "new"}
        projects={projects}
        defaultProjectId={schedule?.project_id ?? lockedProjectId ?? projects[0]?.id ?? null}
        lockedProjectId={schedule ? schedule.project_id : lockedProjectId}
        lockedConversation={schedule ? null : lockedConversation}
        schedule={copy}
        onSaved={onSaved}
        onClose={onClose}
      />
    </ModalDialog>
  );
}
