// Stand-in for the file explorer of the current project, mounted with the props it works with: the tree,
// its context menu and file operations come with the explorer itself.
import { useI18n } from "../../foundation/i18n/useI18n";
import type { Project, ProjectResource } from "../../foundation/runtime";
import type { FileToOpen } from "../fileTabs/openFile";
import type { ResourceStore, StoreChange } from "./store/resourceStore";

export interface ResourceContextMenuTarget {
  resource: ProjectResource;
  x: number;
  y: number;
}

export interface ResourceExplorerProps {
  project: Project | null;
  store: ResourceStore;
  storeKey: string | null;
  open: boolean;
  workspaceRevision: number;
  updateStore(key: string, projectId: string, change: StoreChange): void;
  onOpenFile(file: FileToOpen): void;
  onContextMenu(target: ResourceContextMenuTarget | null): void;
}

export function ResourceExplorer({ project }: ResourceExplorerProps) {
  const { t } = useI18n();
  return (
    <aside className="resource-explorer" data-placeholder="ResourceExplorer">
      <div className="resource-explorer-header">
        <span className="resource-explorer-title">{project?.display_name ?? t("preview.files")}</span>
      </div>
      <p className="resource-explorer-empty">{project ? t("preview.tabsHint") : t("preview.selectProject")}</p>
    </aside>
  );
}
