// Placeholder for the project tree: the shell mounts it with its final props; it lists the projects
// and the conversations of the expanded ones, opens a conversation on a click, and offers none of the
// tree's other actions yet.
import type { FormEvent } from "react";
import type { Conversation, ConversationLifecycleState, ImBinding, Project, ScheduledTask } from "../../foundation/runtime";
import type { WorkspaceState } from "../../foundation/workspace/workspaceState";

import type { SortEndEvent, SortStartEvent } from "../actions/listOrder";
import type { ConversationDrag } from "../actions/workspaceActionContext";

export type { ConversationDrag };

type TreeState = Pick<
  WorkspaceState,
  | "projects"
  | "project"
  | "projectListState"
  | "isLoadingProjects"
  | "conversationLists"
  | "conversationListState"
  | "expandedProjectIds"
  | "loadingConversationProjectIds"
  | "selectedConversationId"
  | "runningConversationIds"
  | "projectActionId"
  | "conversationActionId"
  | "openProjectMenuId"
  | "openConversationMenuId"
  | "renamingProjectId"
  | "projectRenameValue"
  | "renamingConversationId"
  | "renameValue"
>;

type ProjectCallback = (project: Project) => void | Promise<unknown>;

/** The tree's operations: the workspace's own, the shell's conversation handlers and confirmation
 * openers; the schedule and IM entries arrive with those features. */
export interface ProjectTreeCallbacks {
  onProjectMenuChange(projectId: string | null): void;
  onConversationMenuChange(conversationId: string | null): void;
  onProjectRenameValueChange(value: string): void;
  onConversationRenameValueChange(value: string): void;
  onProjectSortCancel(): void;
  onConversationSortCancel(): void;
  onActivateProject(project: Project): Promise<void>;
  onExpandProject(project: Project, force?: boolean): Promise<void>;
  onSelectConversation(conversationId: string, project?: Project): Promise<void>;
  onDeleteProject: ProjectCallback;
  onArchiveProject: ProjectCallback;
  onRemoveProject: ProjectCallback;
  onBeginProjectRename(project: Project): void;
  onCancelProjectRename(): void;
  onRenameProject(event: FormEvent, projectId: string): Promise<void>;
  onRestoreProject(project: Project): Promise<void>;
  onRestoreProjectToList(project: Project): Promise<void>;
  onOpenProjectDirectory(project: Project): Promise<void>;
  onPinProjectToTop(project: Project): Promise<void>;
  onProjectSortStart(event: SortStartEvent): void;
  onProjectSortEnd(event: SortEndEvent): Promise<void>;
  onConversationSortStart(projectId: string, event: SortStartEvent): void;
  onConversationSortEnd(projectId: string, state: ConversationLifecycleState, event: SortEndEvent): Promise<void>;
  onPinConversationToTop(conversation: Conversation): Promise<void>;
  onCreateConversation(projectId: string): Promise<void>;
  onBeginConversationRename(conversation: Conversation): void;
  onRenameConversation(event: FormEvent, conversationId: string): Promise<void>;
  onCancelConversationRename(): void;
  onArchiveConversation(conversation: Conversation): Promise<void>;
  onRestoreConversation(conversation: Conversation): Promise<void>;
  onRequestConversationDeletion(conversation: Conversation): void;
  onOpenConversationSchedule?(schedule: ScheduledTask): void;
  onAddConversationSchedule?(projectId: string, conversationId: string): void;
  onToggleConversationSchedule?(schedule: ScheduledTask): void;
  onManageImBindings?(conversationId: string): void;
  onNewProjectSchedule?(project: Project): void;
}

export interface ProjectListProps extends TreeState, ProjectTreeCallbacks {
  schedulesByConversation: ReadonlyMap<string, ScheduledTask>;
  busyScheduleIds: ReadonlySet<string>;
  imBindingsByConversation: ReadonlyMap<string, readonly ImBinding[]>;
  activeProjectDragId: string | null;
  activeConversationDrag: ConversationDrag | null;
  conversationOverlayRoot: HTMLElement | null;
}

export function ProjectList({
  projects,
  project,
  conversationLists,
  conversationListState,
  expandedProjectIds,
  selectedConversationId,
  onSelectConversation,
}: ProjectListProps) {
  return (
    <ul className="project-list" data-placeholder="ProjectList">
      {projects.map((entry) => (
        <li key={entry.id} aria-current={entry.id === project?.id ? "true" : undefined}>
          <span className="project-name">{entry.display_name}</span>
          {expandedProjectIds.has(entry.id) && (
            <ul>
              {(conversationLists.get(entry.id)?.get(conversationListState) ?? []).map((conversation) => (
                <li key={conversation.id} aria-current={conversation.id === selectedConversationId ? "true" : undefined}>
                  <button type="button" onClick={() => void onSelectConversation(conversation.id, entry)}>
                    {conversation.title}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </li>
      ))}
    </ul>
  );
}
