import { Clock, Plus, RefreshCw, SquarePen } from "lucide-react";
import { useMemo, useState } from "react";
import { Button } from "../../../foundation/controls/Button";
import { IconButton } from "../../../foundation/controls/IconButton";
import { useI18n } from "../../../foundation/i18n/useI18n";
import type { Project, ScheduledTask } from "../../../foundation/runtime";
import { ScheduleDialog } from "../ScheduleDialog";
import { FormError } from "../../shared/FormError";
import { ScheduleItemMeta } from "../status/ScheduleItemMeta";
import { ScheduleToggle } from "../status/ScheduleToggle";
import { useScheduleActions } from "../../../foundation/schedules/useScheduleActions";
import { useScheduleList } from "./useScheduleList";
import "./page.css";

export interface SchedulesSettingsPageProps {
  /** The project open in the workspace. */
  project: Project | null;
  /** Closes the settings and opens the conversation. */
  onOpenConversation?(projectId: string, conversationId: string): void;
}

/** What the dialog is showing: nothing, a new task, or a task to edit. */
export type ScheduleDialogTarget = null | "new" | ScheduledTask;

/**
 * The project the dialog needs before it can be shown: for a task its listed project, else the
 * workspace's; for a new task the workspace's, else the first listed. None means no dialog.
 */
export function dialogProject(target: ScheduleDialogTarget, listed: readonly Project[], workspaceProject: Project | null): Project | null {
  if (target === null) return null;
  if (target === "new") return workspaceProject ?? listed[0] ?? null;
  return listed.find((entry) => entry.id === target.project_id) ?? workspaceProject;
}

/** Every scheduled task of every project, with creation and editing through the schedule dialog. */
export function SchedulesSettingsPage({ project, onOpenConversation }: SchedulesSettingsPageProps) {
  const { t } = useI18n();
  const list = useScheduleList();
  const [dialog, setDialog] = useState<ScheduleDialogTarget>(null);
  const projectNames = useMemo(() => new Map(list.projects.map((entry) => [entry.id, entry.display_name])), [list.projects]);

  const openChat = (task: ScheduledTask) => onOpenConversation?.(task.project_id, task.conversation_id);
  const deleted = (task: ScheduledTask) => {
    list.drop(task);
    setDialog((shown) => (shown !== null && shown !== "new" && shown.id === task.id ? null : shown));
  };
  const actions = useScheduleActions({ onToggled: list.put, onStarted: openChat, onDeleted: deleted });
  const shownProject = dialogProject(dialog, list.projects, project);

  return (
    <section className="settings-page schedule-settings-page">
      <header className="settings-page-header schedule-settings-header">
        <div>
          <span className="eyebrow">{t("schedules.eyebrow")}</span>
          <h1>{t("settings.schedules")}</h1>
          <p>{t("schedules.description")}</p>
        </div>
        <IconButton className="schedule-icon-button" variant="outlined" label={t("common.refresh")} icon={RefreshCw} disabled={list.loading} onClick={() => list.load(false)} />
      </header>
      <p className="secret-note qm-field-hint">{t("schedules.permissionNotice")}</p>
      <FormError message={list.error} />
      <div className="schedule-toolbar">
        <span className="schedule-count">{list.loading ? t("common.loading") : String(list.tasks.length)}</span>
        <Button
          variant="primary" className="schedule-new-button"
          disabled={list.loading || (!project && list.projects.length === 0)}
          onClick={() => setDialog("new")}
        >
          <Plus aria-hidden size={16} />
          {t("schedules.new")}
        </Button>
      </div>
      <ul className="schedule-list qm-plain-list">
        {!list.loading && list.tasks.length === 0 && <li className="schedule-empty">{t("schedules.empty")}</li>}
        {list.tasks.map((task) => (
          <li key={task.id} className={task.enabled ? "schedule-item qm-card" : "schedule-item qm-card disabled"}>
            <div className="schedule-item-head">
              <Clock aria-hidden size={16} className="schedule-item-icon" />
              <strong>{task.name}</strong>
              <code className="schedule-cron">{task.cron}</code>
              <span className="schedule-project">{projectNames.get(task.project_id) ?? task.project_id}</span>
              <ScheduleToggle schedule={task} actions={actions} onError={list.setError} />
            </div>
            <ScheduleItemMeta
              schedule={task}
              actions={actions}
              onError={list.setError}
              onOpenChat={onOpenConversation && (() => openChat(task))}
              extraActions={
                <Button small disabled={actions.busyIds.has(task.id)} onClick={() => setDialog(task)}>
                  <SquarePen aria-hidden size={14} />
                  {t("schedules.edit")}
                </Button>
              }
            />
          </li>
        ))}
      </ul>
      {dialog !== null && shownProject && (
        <ScheduleDialog
          projects={list.projects}
          lockedProjectId={dialog === "new" ? null : dialog.project_id}
          lockedConversation={null}
          eyebrow={t("settings.schedules")}
          schedule={dialog === "new" ? null : dialog}
          onClose={() => setDialog(null)}
          onSaved={(task) => {
            list.put(task);
            list.setError(null);
            setDialog(null);
          }}
          onToggled={list.put}
          onDeleted={(task) => {
            list.drop(task);
            setDialog(null);
          }}
          onOpenConversation={onOpenConversation}
        />
      )}
    </section>
  );
}
