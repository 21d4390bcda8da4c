// The conversations of one expanded project for the current filter, sortable among themselves.
import { closestCenter, DndContext, DragOverlay } from "@dnd-kit/core";
import { SortableContext, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { GripVertical } from "lucide-react";
import { createPortal } from "react-dom";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { Conversation, ConversationLifecycleState, Project } from "../../foundation/runtime";
import { ConversationDragOverlay } from "./dragOverlays";
import { ConversationRow, shownConversationTitle } from "./ConversationRow";
import type { ProjectListProps } from "./projectListProps";
import { useSortableEntry } from "./sortableEntry";
import { useSortSensors } from "./useSortSensors";

export interface ConversationGroupProps extends ProjectListProps {
  entry: Project;
}

export function ConversationGroup(props: ConversationGroupProps) {
  const { entry, conversationListState, loadingConversationProjectIds, conversationLists, activeConversationDrag, conversationOverlayRoot } = props;
  const { t } = useI18n();
  const sensors = useSortSensors();
  const loading = loadingConversationProjectIds.has(entry.id);
  const conversations = conversationLists.get(entry.id)?.get(conversationListState) ?? [];
  const dragged =
    activeConversationDrag?.projectId === entry.id ? conversations.find((item) => item.id === activeConversationDrag.conversationId) : undefined;

  let body;
  if (loading) {
    body = <p className="conversation-empty">{t("workspace.loadingChats")}</p>;
  } else if (conversations.length === 0) {
    const state = t(conversationListState === "archived" ? "workspace.archived" : "workspace.active").toLowerCase();
    body = <p className="conversation-empty">{t("workspace.noChats", { state })}</p>;
  } else {
    body = (
      <DndContext
        sensors={sensors}
        collisionDetection={closestCenter}
        onDragStart={(event) => props.onConversationSortStart(entry.id, event)}
        onDragCancel={props.onConversationSortCancel}
        onDragEnd={(event) => void props.onConversationSortEnd(entry.id, conversationListState, event)}
      >
        <SortableContext items={conversations.map((item) => item.id)} strategy={verticalListSortingStrategy}>
          {conversations.map((item) => (
            <SortableConversation key={item.id} {...props} item={item} state={conversationListState} />
          ))}
        </SortableContext>
        {conversationOverlayRoot &&
          createPortal(
            <DragOverlay>{dragged ? <ConversationDragOverlay title={shownConversationTitle(dragged.title, t("workspace.defaultChatTitle"))} /> : null}</DragOverlay>,
            conversationOverlayRoot,
          )}
      </DndContext>
    );
  }
  return (
    <div className="project-chat-group" aria-busy={loading || undefined}>
      {body}
    </div>
  );
}

function SortableConversation(props: ConversationGroupProps & { item: Conversation; state: ConversationLifecycleState }) {
  const { item, entry, conversationActionId, schedulesByConversation, busyScheduleIds, openConversationMenuId } = props;
  const { t } = useI18n();
  const { setNodeRef, style, handleProps, isDragging } = useSortableEntry(item.id, conversationActionId !== null);
  const schedule = schedulesByConversation.get(item.id) ?? null;
  const menuOpen = openConversationMenuId === item.id;
  return (
    <div ref={setNodeRef} style={style} className={`chat-sortable${isDragging ? " dragging" : ""}`}>
      <button
        type="button"
        className="chat-drag-handle drag-handle"
        title={t("workspace.dragToReorder")}
        {...handleProps}
        aria-label={t("workspace.dragChatToReorder", { name: item.title })}
      >
        <GripVertical size={13} aria-hidden="true" />
      </button>
      <ConversationRow
        item={item}
        selected={props.selectedConversationId === item.id}
        runActive={item.active_run_status !== null || props.runningConversationIds.has(item.id)}
        runStatus={item.active_run_status}
        schedule={schedule}
        imBindings={props.imBindingsByConversation.get(item.id)}
        scheduleBusy={schedule !== null && busyScheduleIds.has(schedule.id)}
        menuOpen={menuOpen}
        renaming={props.renamingConversationId === item.id}
        renameValue={props.renameValue}
        busy={conversationActionId === item.id}
        onSelect={(id) => props.onSelectConversation(id, entry)}
        onToggleMenu={(id) => props.onConversationMenuChange(menuOpen ? null : id)}
        onOpenMenu={props.onConversationMenuChange}
        onBeginRename={props.onBeginConversationRename}
        onRename={props.onRenameConversation}
        onRenameValueChange={props.onConversationRenameValueChange}
        onCancelRename={props.onCancelConversationRename}
        onArchive={props.onArchiveConversation}
        onRestore={props.onRestoreConversation}
        onDelete={props.onRequestConversationDeletion}
        onPinToTop={props.onPinConversationToTop}
        onOpenSchedule={props.onOpenConversationSchedule}
        onAddSchedule={props.onAddConversationSchedule}
        onToggleSchedule={props.onToggleConversationSchedule}
        onManageImBindings={props.onManageImBindings && ((conversation) => props.onManageImBindings?.(conversation, entry))}
      />
    </div>
  );
}
