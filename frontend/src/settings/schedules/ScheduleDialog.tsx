// Placeholder for the schedule dialog: the shell mounts it with its final props; the schedule editor is
// built with the schedule settings. It can only be closed.
import { ModalDialog } from "../../foundation/dialogs/ModalDialog";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { Conversation, Project, ScheduledTask } from "../../foundation/runtime";

export interface ScheduleDialogProps {
  projects: readonly Project[];
  lockedProjectId: string | null;
  lockedConversation: Conversation | null;
  eyebrow: string;
  schedule: ScheduledTask | null;
  onClose(): void;
  onSaved(task: ScheduledTask): void;
  onDeleted(task: ScheduledTask): void;
  onOpenConversation(projectId: string, conversationId: string): void;
  /** Supplied by the schedule markers once they are mounted. */
  onToggled?(task: ScheduledTask): void;
}

export function ScheduleDialog({ eyebrow, onClose }: ScheduleDialogProps) {
  const { t } = useI18n();
  return (
    <ModalDialog className="schedule-dialog" labelledBy="schedule-dialog-title" onClose={onClose}>
      <p className="eyebrow" id="schedule-dialog-title">
        {eyebrow}
      </p>
      <button type="button" onClick={onClose}>
        {t("common.close")}
      </button>
    </ModalDialog>
  );
}
