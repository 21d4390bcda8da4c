// The project tree: one sortable row per project of the current filter, with the conversations of the
// expanded ones. It holds no state of its own; the shell wires every control to the workspace.
import { closestCenter, DndContext, DragOverlay } from "@dnd-kit/core";
import { SortableContext, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { ProjectDragOverlay } from "./dragOverlays";
import type { ProjectListProps } from "./projectListProps";
import { ProjectRow } from "./ProjectRow";
import { useSortSensors } from "./useSortSensors";
import "./projectTree.css";

export type { ConversationDrag, ProjectListProps } from "./projectListProps";

export function ProjectList(props: ProjectListProps) {
  const { projects, isLoadingProjects, activeProjectDragId } = props;
  const sensors = useSortSensors();
  const dragged = activeProjectDragId === null ? undefined : projects.find((entry) => entry.id === activeProjectDragId);
  return (
    <nav className="project-list project-chat-list" aria-busy={isLoadingProjects || undefined}>
      <DndContext
        sensors={sensors}
        collisionDetection={closestCenter}
        onDragStart={props.onProjectSortStart}
        onDragCancel={props.onProjectSortCancel}
        onDragEnd={(event) => void props.onProjectSortEnd(event)}
      >
        <SortableContext items={projects.map((entry) => entry.id)} strategy={verticalListSortingStrategy}>
          {projects.map((entry) => (
            <ProjectRow key={entry.id} {...props} entry={entry} />
          ))}
        </SortableContext>
        <DragOverlay>{dragged ? <ProjectDragOverlay name={dragged.display_name} /> : null}</DragOverlay>
      </DndContext>
    </nav>
  );
}
