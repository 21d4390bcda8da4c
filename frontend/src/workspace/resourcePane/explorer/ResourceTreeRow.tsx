// One row of the explorer: an entry of some level, or a level's load-more button.
import { File, Folder, FolderOpen } from "lucide-react";
import type { CSSProperties } from "react";
import { nameInText } from "../../../foundation/i18n/nameInText";
import { useI18n } from "../../../foundation/i18n/useI18n";
import type { ProjectResource } from "../../../foundation/runtime";
import type { TreeRow } from "./explorerTree";

export interface ResourceTreeRowProps {
  row: TreeRow;
  selectedPath: string | null;
  onToggleDirectory(entry: ProjectResource): void;
  onOpenFile(entry: ProjectResource): void;
  onContextMenu(entry: ProjectResource, position: { x: number; y: number }): void;
  onLoadMore(folder: string): void;
}

/** Each level sits 14 px further in. */
export const indentOf = (depth: number): CSSProperties => ({ paddingLeft: 10 + 14 * depth });

export function ResourceTreeRow({ row, selectedPath, onToggleDirectory, onOpenFile, onContextMenu, onLoadMore }: ResourceTreeRowProps) {
  const { t } = useI18n();
  if (row.kind === "more") {
    return (
      <button type="button" className="resource-tree-load-more" style={indentOf(row.depth)} onClick={() => onLoadMore(row.folder)}>
        {t("preview.loadMore")}
      </button>
    );
  }
  const { entry } = row;
  const Icon = entry.kind === "directory" ? (row.expanded ? FolderOpen : Folder) : File;
  return (
    <button
      type="button"
      className={`resource-tree-row${entry.path === selectedPath ? " selected" : ""}`}
      style={indentOf(row.depth)}
      title={nameInText(entry.path)}
      aria-expanded={entry.kind === "directory" ? row.expanded : undefined}
      onClick={() => (entry.kind === "directory" ? onToggleDirectory(entry) : onOpenFile(entry))}
      onContextMenu={(event) => {
        event.preventDefault();
        onContextMenu(entry, { x: event.clientX, y: event.clientY });
      }}
    >
      <span className="resource-tree-icon" aria-hidden="true">
        <Icon size={15} strokeWidth={1.8} />
      </span>
      <span className="resource-tree-name">{nameInText(entry.name)}</span>
    </button>
  );
}
