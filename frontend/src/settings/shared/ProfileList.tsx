import { Plus } from "lucide-react";
import type { ReactNode } from "react";
import { IconButton } from "../../foundation/controls/IconButton";

export interface ProfileListItem {
  id: string;
  name: string;
  meta: string;
}

export interface ProfileListProps {
  head: string;
  items: readonly ProfileListItem[];
  selectedId: string | null;
  onSelect(id: string): void;
  /** The "+" button of the head, with its label. */
  add?: { label: string; onAdd(): void };
  /** Shown in place of the items when there are none. */
  empty?: ReactNode;
}

/** The left pane of a profile page: a head and one button per profile, with its name and a meta line. */
export function ProfileList({ head, items, selectedId, onSelect, add, empty }: ProfileListProps) {
  return (
    <aside className="profile-list qm-card">
      <div className="profile-list-head">
        <span>{head}</span>
        {add && (
          <IconButton className="profile-list-add" variant="outlined" compact label={add.label} icon={Plus} size={15} onClick={add.onAdd} />
        )}
      </div>
      {items.map((item) => (
        <button
          key={item.id}
          type="button"
          className={item.id === selectedId ? "profile-item qm-list-row selected" : "profile-item qm-list-row"}
          aria-current={item.id === selectedId ? "true" : undefined}
          onClick={() => onSelect(item.id)}
        >
          <span className="profile-item-name">{item.name}</span>
          <span className="profile-item-meta">{item.meta}</span>
        </button>
      ))}
      {items.length === 0 && empty}
    </aside>
  );
}
