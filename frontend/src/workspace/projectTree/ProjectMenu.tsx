// A project row's action menu: what can be done with the project in its current list.
import { Archive, ArchiveRestore, Clock, Ellipsis, FolderOpen, ListMinus, Pencil, Pin, Trash2, type LucideIcon } from "lucide-react";
import { useRef } from "react";
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { Project } from "../../foundation/runtime";
import { handleMenuKeys } from "../../foundation/menus/menuKeys";
import { useFirstItemFocus, useMenuOpensUp } from "./useMenuOpensUp";

type ProjectHandler = (project: Project) => unknown;

export interface ProjectMenuProps {
  item: Project;
  projects: readonly Project[];
  open: boolean;
  busy: boolean;
  onMenuChange(projectId: string | null): void;
  onRestoreProject: ProjectHandler;
  onRestoreProjectToList: ProjectHandler;
  onDeleteProject: ProjectHandler;
  onOpenProjectDirectory: ProjectHandler;
  onPinProjectToTop: ProjectHandler;
  onArchiveProject: ProjectHandler;
  onRemoveProject: ProjectHandler;
  onBeginProjectRename: ProjectHandler;
  onNewProjectSchedule?: ProjectHandler;
}

interface MenuItem {
  label: TranslationKey;
  icon: LucideIcon;
  run?: ProjectHandler;
  disabled?: boolean;
  danger?: boolean;
}

function menuItems(props: ProjectMenuProps): MenuItem[] {
  const { item } = props;
  const deleteData: MenuItem = { label: "workspace.deleteData", icon: Trash2, run: props.onDeleteProject, danger: true };
  if (item.removed) return [{ label: "workspace.restoreToList", icon: ArchiveRestore, run: props.onRestoreProjectToList }, deleteData];
  if (item.archived) return [{ label: "workspace.restore", icon: ArchiveRestore, run: props.onRestoreProject }, deleteData];
  return [
    { label: "workspace.pinToTop", icon: Pin, run: props.onPinProjectToTop, disabled: props.projects[0]?.id === item.id },
    { label: "workspace.openFolder", icon: FolderOpen, run: props.onOpenProjectDirectory },
    { label: "workspace.newSchedule", icon: Clock, run: props.onNewProjectSchedule },
    { label: "workspace.rename", icon: Pencil, run: props.onBeginProjectRename },
    { label: "workspace.archive", icon: Archive, run: props.onArchiveProject },
    { label: "common.remove", icon: ListMinus, run: props.onRemoveProject },
    deleteData,
  ];
}

export function ProjectMenu(props: ProjectMenuProps) {
  const { item, open, busy, onMenuChange } = props;
  const { t } = useI18n();
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const opensUp = useMenuOpensUp(open, menuRef);
  useFirstItemFocus(open, menuRef);
  const name = item.display_name;
  return (
    <div className="row-menu-anchor">
      <button
        ref={triggerRef}
        type="button"
        className="project-menu-trigger row-icon-button"
        data-action-menu="project"
        title={t("workspace.projectActions")}
        aria-label={t("workspace.projectActionsFor", { name })}
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={busy}
        onClick={() => onMenuChange(open ? null : item.id)}
      >
        <Ellipsis size={16} aria-hidden="true" />
      </button>
      {open && (
        <div
          ref={menuRef}
          className={`project-menu row-menu${opensUp ? " opens-up" : ""}`}
          data-action-menu="project"
          role="menu"
          aria-label={t("workspace.actionsFor", { name })}
          onKeyDown={(event) => handleMenuKeys(event, menuRef.current, () => onMenuChange(null), triggerRef)}
        >
          {menuItems(props).map(({ label, icon: Icon, run, disabled, danger }) => (
            <button
              key={label}
              type="button"
              role="menuitem"
              className={`row-menu-item qm-menu-item${danger ? " danger-text" : ""}`}
              disabled={disabled || !run}
              onClick={() => void run?.(item)}
            >
              <Icon size={15} aria-hidden="true" />
              <span>{t(label)}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
