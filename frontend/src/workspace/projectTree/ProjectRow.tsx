// One project of the tree: the drag handle, the expand and name buttons, the new-chat button and the
// project menu, with its conversations below when expanded.
import { ChevronDown, ChevronRight, GripVertical, Plus } from "lucide-react";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { Project } from "../../foundation/runtime";
import { ConversationGroup } from "./ConversationGroup";
import type { ProjectListProps } from "./projectListProps";
import { ProjectMenu } from "./ProjectMenu";
import { ProjectRenameForm } from "./ProjectRenameForm";
import { useSortableEntry } from "./sortableEntry";

export function ProjectRow(props: ProjectListProps & { entry: Project }) {
  const { entry, project, projects, projectActionId, expandedProjectIds, openProjectMenuId } = props;
  const { t } = useI18n();
  const renaming = props.renamingProjectId === entry.id;
  const { setNodeRef, style, handleProps, isDragging } = useSortableEntry(entry.id, projectActionId !== null || renaming);
  const busy = projectActionId === entry.id;
  const expanded = expandedProjectIds.has(entry.id);
  const name = entry.display_name;
  const unavailable = entry.archived || entry.removed || busy;

  if (renaming) {
    return (
      <div ref={setNodeRef} style={style} className="project-sortable">
        <ProjectRenameForm
          projectId={entry.id}
          value={props.projectRenameValue}
          busy={busy}
          onValueChange={props.onProjectRenameValueChange}
          onSubmit={props.onRenameProject}
          onCancel={props.onCancelProjectRename}
        />
      </div>
    );
  }
  return (
    <div ref={setNodeRef} style={style} className={`project-sortable${isDragging ? " dragging" : ""}`}>
      <div className={`project-row${project?.id === entry.id ? " selected" : ""}`}>
        <button
          type="button"
          className="project-drag-handle drag-handle"
          title={t("workspace.dragToReorder")}
          {...handleProps}
          aria-label={t("workspace.dragProjectToReorder", { name })}
        >
          <GripVertical size={14} aria-hidden="true" />
        </button>
        <div className="project-main">
          <button
            type="button"
            className="project-expand row-icon-button"
            title={t(expanded ? "workspace.collapseChats" : "workspace.expandChats")}
            aria-label={t(expanded ? "workspace.collapseChatsFor" : "workspace.expandChatsFor", { name })}
            aria-expanded={expanded}
            disabled={entry.removed || busy}
            onClick={() => void props.onExpandProject(entry)}
          >
            {expanded ? <ChevronDown size={15} aria-hidden="true" /> : <ChevronRight size={15} aria-hidden="true" />}
          </button>
          <button
            type="button"
            className="project-select"
            title={entry.canonical_path}
            aria-current={project?.id === entry.id ? "true" : undefined}
            disabled={unavailable}
            onClick={() => void props.onExpandProject(entry)}
          >
            {name}
          </button>
          <button
            type="button"
            className="project-new-chat row-icon-button"
            title={t("workspace.newChat")}
            aria-label={t("workspace.newChatIn", { name })}
            disabled={unavailable}
            onClick={() => void props.onCreateConversation(entry.id)}
          >
            <Plus size={15} aria-hidden="true" />
          </button>
        </div>
        <ProjectMenu
          item={entry}
          projects={projects}
          open={openProjectMenuId === entry.id}
          busy={busy}
          onMenuChange={props.onProjectMenuChange}
          onRestoreProject={props.onRestoreProject}
          onRestoreProjectToList={props.onRestoreProjectToList}
          onDeleteProject={props.onDeleteProject}
          onOpenProjectDirectory={props.onOpenProjectDirectory}
          onPinProjectToTop={props.onPinProjectToTop}
          onArchiveProject={props.onArchiveProject}
          onRemoveProject={props.onRemoveProject}
          onBeginProjectRename={props.onBeginProjectRename}
          onNewProjectSchedule={props.onNewProjectSchedule}
        />
      </div>
      {expanded && <ConversationGroup {...props} />}
    </div>
  );
}
