// The tree's ways into the schedule dialog, its schedule toggle, and what the shell does with what the
// dialog reports.
import { useState } from "react";
import type { TranslationKey } from "../../../foundation/i18n/i18nContext";
import type { MessageParams } from "../../../foundation/i18n/interpolate";
import { errorMessage } from "../../../foundation/errorMessage";
import type { Conversation, ConversationLifecycleState, Project, ScheduledTask } from "../../../foundation/runtime";
import type { WorkspaceState } from "../../../foundation/workspace/workspaceState";
import type { WorkspaceAction } from "../../../foundation/workspace/workspaceAction";
import type { SchedulesByConversation } from "../schedules/useSchedulesByConversation";
import { nameInText } from "../../../foundation/i18n/nameInText";

export interface ScheduleDialogTarget {
  project: Project;
  schedule: ScheduledTask | null;
  conversation: Pick<Conversation, "id" | "title"> | null;
}

export interface ScheduleEntriesDeps {
  stateRef: { readonly current: WorkspaceState };
  dispatch(action: WorkspaceAction): void;
  t(key: TranslationKey, params?: MessageParams): string;
  schedules: SchedulesByConversation;
  refreshConversationList(projectId: string, state?: ConversationLifecycleState): Promise<unknown>;
  changeConversationListState(state: ConversationLifecycleState): Promise<void>;
  selectConversation(conversationId: string, project?: Project): Promise<void>;
}

export function useScheduleEntries({ stateRef, dispatch, t, schedules, refreshConversationList, changeConversationListState, selectConversation }: ScheduleEntriesDeps) {
  const [target, setTarget] = useState<ScheduleDialogTarget | null>(null);
  const setNotice = (value: string) => dispatch({ type: "SET", key: "notice", value });
  const projectOf = (projectId: string) => stateRef.current.projects.find((entry) => entry.id === projectId) ?? stateRef.current.project;

  const openForProject = (project: Project) => {
    dispatch({ type: "SET", key: "openProjectMenuId", value: null });
    setTarget({ project, schedule: null, conversation: null });
  };
  const openForConversation = (conversation: Conversation) => {
    dispatch({ type: "SET", key: "openConversationMenuId", value: null });
    const schedule = schedules.byConversation.get(conversation.id);
    if (!schedule) return;
    const project = projectOf(schedule.project_id);
    if (project) setTarget({ project, schedule, conversation: null });
  };
  const addForConversation = (conversation: Conversation) => {
    dispatch({ type: "SET", key: "openConversationMenuId", value: null });
    if (schedules.byConversation.has(conversation.id)) return;
    const project = projectOf(conversation.project_id);
    if (project) setTarget({ project, schedule: null, conversation: { id: conversation.id, title: conversation.title } });
  };
  const toggle = async (_conversation: Conversation, schedule: ScheduledTask) => {
    try {
      await schedules.toggleEnabled(schedule);
    } catch (error) {
      setNotice(errorMessage(error));
    }
  };

  const dialogCallbacks = (current: ScheduleDialogTarget) => ({
    onClose: () => setTarget(null),
    onSaved: (saved: ScheduledTask) => {
      const isNew = current.schedule === null;
      setTarget(null);
      if (isNew) setNotice(t("workspace.scheduleCreated", { name: nameInText(saved.name) }));
      void Promise.all([refreshConversationList(current.project.id, "active").catch(() => {}), schedules.reload()]);
    },
    onToggled: (schedule: ScheduledTask) => schedules.applyUpdated(schedule),
    onDeleted: (schedule: ScheduledTask) => {
      setTarget(null);
      setNotice(t("workspace.scheduleDeleted", { name: nameInText(schedule.name) }));
      void schedules.reload();
    },
    onOpenConversation: async (projectId: string, conversationId: string) => {
      const project = stateRef.current.projects.find((entry) => entry.id === projectId);
      // A task whose chat is archived opens it in the archived list, where it is listed.
      if (current.schedule && !current.schedule.chat_active) await changeConversationListState("archived");
      setTarget(null);
      await selectConversation(conversationId, project);
    },
  });

  return { target, openForProject, openForConversation, addForConversation, toggle, dialogCallbacks };
}
