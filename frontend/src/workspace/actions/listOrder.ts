// How a pin or a drop reorders a list of projects or conversations.

/** The list with `activeId` taken out and put at the index `overId` had; none when nothing moves: no
 * target, the item dropped on itself, or either id no longer listed. */
export function movedOrder<T extends { id: string }>(list: readonly T[], activeId: string, overId: string | null | undefined): T[] | null {
  if (overId == null || overId === activeId) return null;
  const from = list.findIndex((entry) => entry.id === activeId);
  const to = list.findIndex((entry) => entry.id === overId);
  if (from < 0 || to < 0) return null;
  const next = [...list];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved!);
  return next;
}

/** The list with `item` first (added when absent); none when it is first already. */
export function pinnedOrder<T extends { id: string }>(list: readonly T[], item: T): T[] | null {
  const index = list.findIndex((entry) => entry.id === item.id);
  if (index === 0) return null;
  return [index < 0 ? item : list[index]!, ...list.filter((entry) => entry.id !== item.id)];
}

/** The drag-start and drag-end events of the sortable lists, as far as the workspace reads them. */
export type SortableId = string | number;
export interface SortStartEvent {
  active: { id: SortableId };
}
export interface SortEndEvent {
  active: { id: SortableId };
  over: { id: SortableId } | null;
}
