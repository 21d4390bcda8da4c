// What a sortable project or conversation entry hands to its element and to its drag handle.
import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import type { CSSProperties } from "react";

export function useSortableEntry(id: string, disabled: boolean) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id, disabled });
  const style: CSSProperties = { transform: CSS.Translate.toString(transform), transition };
  // Only the handle starts a drag, so the row's own buttons stay plain buttons.
  const handleProps = { ...attributes, ...listeners, ref: setActivatorNodeRef };
  return { setNodeRef, style, handleProps, isDragging };
}
