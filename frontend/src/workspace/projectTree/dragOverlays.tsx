// What follows the pointer while a project or a conversation is dragged.
import { GripVertical } from "lucide-react";

export function ProjectDragOverlay({ name }: { name: string }) {
  return (
    <div className="project-drag-overlay drag-overlay">
      <GripVertical size={14} aria-hidden="true" />
      <strong>{name}</strong>
    </div>
  );
}

export function ConversationDragOverlay({ title }: { title: string }) {
  return (
    <div className="conversation-drag-overlay drag-overlay">
      <GripVertical size={14} aria-hidden="true" />
      <strong>{title}</strong>
    </div>
  );
}
