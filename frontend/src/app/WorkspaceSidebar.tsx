// The left column of the main screen: the navigation rail holding the project tree, and the separator that
// resizes it. It wires the rail and the tree to the store and to the shell's operations it is handed.
import type { ResolvedTheme } from "../foundation/appearance/appearanceOptions";
import { toggledTheme } from "../foundation/appearance/useResolvedTheme";
import { useI18n } from "../foundation/i18n/useI18n";
import { PaneSeparator } from "../foundation/layout/PaneSeparator";
import type { ShellLayoutControls } from "../foundation/layout/useShellLayout";
import type { Conversation, ImBinding, Project } from "../foundation/runtime";
import type { WorkspaceDispatch } from "../foundation/workspace/workspaceAction";
import type { WorkspaceState } from "../foundation/workspace/workspaceState";
import type { WorkspaceActions } from "../workspace/actions/useWorkspaceActions";
import type { ConversationHandlers } from "../workspace/conversationHandlers/conversationHandlers";
import { NavigationRail } from "../workspace/projectTree/NavigationRail";
import { ProjectList, type ConversationDrag } from "../workspace/projectTree/ProjectList";
import type { TreeState } from "../workspace/projectTree/projectListProps";
import type { useScheduleEntries } from "../workspace/projectTree/scheduleEntries/useScheduleEntries";
import type { SchedulesByConversation } from "../workspace/projectTree/schedules/useSchedulesByConversation";
import type { ProjectConfirmation } from "./useShellConfirmations";

type SidebarState = TreeState & Pick<WorkspaceState, "isChoosingFolder" | "isLoadingConversations" | "theme">;

/** The drags under way, which the shell also reads, and the element their overlays are drawn in. */
export interface SidebarDrag {
  activeProjectDragId: string | null;
  activeConversationDrag: ConversationDrag | null;
  conversationOverlayRoot: HTMLElement | null;
  setActiveProjectDragId(id: string | null): void;
  setActiveConversationDrag(drag: ConversationDrag | null): void;
}

export interface WorkspaceSidebarProps {
  state: SidebarState;
  dispatch: WorkspaceDispatch;
  resolvedTheme: ResolvedTheme;
  layout: Pick<ShellLayoutControls, "toggleSidebar" | "separator">;
  actions: WorkspaceActions;
  handlers: Pick<
    ConversationHandlers,
    | "selectConversation"
    | "createConversation"
    | "beginConversationRename"
    | "renameConversation"
    | "cancelConversationRename"
    | "archiveConversation"
    | "restoreConversation"
    | "requestConversationDeletion"
  >;
  schedules: Pick<SchedulesByConversation, "byConversation" | "busyIds">;
  scheduleEntries: Pick<ReturnType<typeof useScheduleEntries>, "openForProject" | "openForConversation" | "addForConversation" | "toggle">;
  imBindingsByConversation: ReadonlyMap<string, readonly ImBinding[]>;
  drag: SidebarDrag;
  /** The project menu's entry of a kind: it asks for confirmation first. */
  requestConfirmation(kind: ProjectConfirmation): (project: Project) => void;
  onReload(): void;
  onManageImBindings(conversation: Conversation, project: Project): unknown;
}

export function WorkspaceSidebar({
  state,
  dispatch,
  resolvedTheme,
  layout,
  actions,
  handlers,
  schedules,
  scheduleEntries,
  imBindingsByConversation,
  drag,
  requestConfirmation,
  onReload,
  onManageImBindings,
}: WorkspaceSidebarProps) {
  const { t } = useI18n();
  return (
    <>
      <NavigationRail
        projectListState={state.projectListState}
        isChoosingFolder={state.isChoosingFolder}
        isLoadingConversations={state.isLoadingConversations}
        conversationListState={state.conversationListState}
        theme={state.theme}
        resolvedTheme={resolvedTheme}
        showProjectTree={state.projects.length > 0}
        onOpenSettings={() => dispatch({ type: "SET", key: "showSettings", value: true })}
        onReload={onReload}
        onToggleTheme={() => dispatch({ type: "SET_THEME", value: toggledTheme(resolvedTheme) })}
        onCollapse={layout.toggleSidebar}
        onOpenProject={actions.openProject}
        onProjectListStateChange={actions.changeProjectListState}
        onConversationListStateChange={actions.changeConversationListState}
      >
        <ProjectList
          projects={state.projects}
          project={state.project}
          projectListState={state.projectListState}
          isLoadingProjects={state.isLoadingProjects}
          conversationLists={state.conversationLists}
          conversationListState={state.conversationListState}
          expandedProjectIds={state.expandedProjectIds}
          loadingConversationProjectIds={state.loadingConversationProjectIds}
          selectedConversationId={state.selectedConversationId}
          runningConversationIds={state.runningConversationIds}
          projectActionId={state.projectActionId}
          conversationActionId={state.conversationActionId}
          openProjectMenuId={state.openProjectMenuId}
          openConversationMenuId={state.openConversationMenuId}
          renamingProjectId={state.renamingProjectId}
          projectRenameValue={state.projectRenameValue}
          renamingConversationId={state.renamingConversationId}
          renameValue={state.renameValue}
          schedulesByConversation={schedules.byConversation}
          busyScheduleIds={schedules.busyIds}
          imBindingsByConversation={imBindingsByConversation}
          activeProjectDragId={drag.activeProjectDragId}
          activeConversationDrag={drag.activeConversationDrag}
          conversationOverlayRoot={drag.conversationOverlayRoot}
          onProjectMenuChange={(value) => dispatch({ type: "SET", key: "openProjectMenuId", value })}
          onConversationMenuChange={(value) => dispatch({ type: "SET", key: "openConversationMenuId", value })}
          onProjectRenameValueChange={(value) => dispatch({ type: "SET", key: "projectRenameValue", value })}
          onConversationRenameValueChange={(value) => dispatch({ type: "SET", key: "renameValue", value })}
          onProjectSortCancel={() => drag.setActiveProjectDragId(null)}
          onConversationSortCancel={() => drag.setActiveConversationDrag(null)}
          onActivateProject={actions.activateProject}
          onExpandProject={actions.expandProject}
          onSelectConversation={handlers.selectConversation}
          onDeleteProject={requestConfirmation("deletion")}
          onArchiveProject={requestConfirmation("archive")}
          onRemoveProject={requestConfirmation("removal")}
          onBeginProjectRename={actions.beginProjectRename}
          onCancelProjectRename={actions.cancelProjectRename}
          onRenameProject={actions.renameProject}
          onRestoreProject={actions.restoreProject}
          onRestoreProjectToList={actions.restoreProjectToList}
          onOpenProjectDirectory={actions.openProjectDirectory}
          onPinProjectToTop={actions.pinProjectToTop}
          onProjectSortStart={actions.beginProjectSort}
          onProjectSortEnd={actions.finishProjectSort}
          onConversationSortStart={actions.beginConversationSort}
          onConversationSortEnd={actions.finishConversationSort}
          onPinConversationToTop={actions.pinConversationToTop}
          onCreateConversation={handlers.createConversation}
          onBeginConversationRename={handlers.beginConversationRename}
          onRenameConversation={handlers.renameConversation}
          onCancelConversationRename={handlers.cancelConversationRename}
          onArchiveConversation={handlers.archiveConversation}
          onRestoreConversation={handlers.restoreConversation}
          onRequestConversationDeletion={handlers.requestConversationDeletion}
          onNewProjectSchedule={scheduleEntries.openForProject}
          onOpenConversationSchedule={scheduleEntries.openForConversation}
          onAddConversationSchedule={scheduleEntries.addForConversation}
          onToggleConversationSchedule={scheduleEntries.toggle}
          onManageImBindings={onManageImBindings}
        />
      </NavigationRail>
      <PaneSeparator which="sidebar" label={t("chat.resizeSidebar")} {...layout.separator("sidebar")} />
    </>
  );
}
