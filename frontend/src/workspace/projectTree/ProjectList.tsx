// Placeholder for the project tree: the shell mounts it with its final props; it lists the projects
// and the conversations of the expanded ones, opens a conversation on a click, and offers none of the
// tree's other actions yet.
import type { ImBinding, Project, ScheduledTask } from "../../foundation/runtime";
import type { WorkspaceState } from "../../foundation/workspace/workspaceState";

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

/** The tree's operations; those not named here arrive with the workspace actions and conversation handlers
 * that the tree is built with. */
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
  onBeginProjectRename?: ProjectCallback;
  onCancelProjectRename?(): void;
  onRenameProject?: ProjectCallback;
  onRestoreProject?: ProjectCallback;
  onRestoreProjectToList?: ProjectCallback;
  onOpenProjectDirectory?: ProjectCallback;
  onPinProjectToTop?: ProjectCallback;
  onProjectSortStart?(projectId: string): void;
  onProjectSortEnd?(activeId: string, overId: string | null): void;
  onConversationSortStart?(drag: ConversationDrag): void;
  onConversationSortEnd?(projectId: string, activeId: string, overId: string | null): void;
  onPinConversationToTop?(projectId: string, conversationId: string): void;
  onCreateConversation?(projectId?: string): void;
  onBeginConversationRename?(conversationId: string): void;
  onRenameConversation?(conversationId: string): void;
  onCancelConversationRename?(): void;
  onArchiveConversation?(conversationId: string): void;
  onRestoreConversation?(conversationId: string): void;
  onRequestConversationDeletion?(conversationId: string): void;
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
