// The project's file tree at the right of the pane's body: its header buttons, the rows, and the resizer
// that sets its width.
import { Eye, EyeOff, FolderOpen, RefreshCw } from "lucide-react";
import { type CSSProperties, type KeyboardEvent, type PointerEvent, useRef, useState } from "react";
import { IconButton } from "../../../foundation/controls/IconButton";
import { errorMessage } from "../../../foundation/errorMessage";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { type Project, type ProjectResource, RuntimeClient } from "../../../foundation/runtime";
import { activeTab, type ResourceStore, tabSource } from "../store/resourceStore";
import { clampExplorerWidth, explorerKeyStep, explorerShiftKeyStep, minExplorerWidth } from "./explorerTree";
import { ResourceTree } from "./ResourceTree";
import type { ResourceTreeOperations } from "./useResourceTree";
import "./resourceExplorer.css";

export interface ResourceExplorerProps {
  project: Project | null;
  store: ResourceStore;
  tree: ResourceTreeOperations;
  /** Changes the current store (nothing without a project). */
  updateCurrent(change: (store: ResourceStore) => ResourceStore): void;
  onOpenFile(entry: ProjectResource): void;
  onContextMenu(entry: ProjectResource, position: { x: number; y: number }): void;
  onNotice(message: string): void;
}

/** The selected row: the active tab's file when it is one of the project's. */
function selectedPathOf(store: ResourceStore): string | null {
  const tab = activeTab(store);
  return tab && tab.kind === "file" && tabSource(tab) === "project" ? tab.path : null;
}

export function ResourceExplorer({ project, store, tree, updateCurrent, onOpenFile, onContextMenu, onNotice }: ResourceExplorerProps) {
  const { t } = useI18n();
  const hasTab = activeTab(store) !== null;
  const resizer = useRef<HTMLDivElement>(null);
  const [dragging, setDragging] = useState<number | null>(null);
  const width = store.explorerWidth;

  const requestWidth = (requested: number) => {
    const body = resizer.current?.parentElement;
    const next = clampExplorerWidth(requested, body?.getBoundingClientRect().width ?? 0);
    if (next !== width) updateCurrent((target) => ({ ...target, explorerWidth: next }));
  };
  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture(event.pointerId);
    setDragging(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const body = resizer.current?.parentElement;
    if (event.pointerId !== dragging || !body) return;
    // The explorer sits at the body's right edge: its width is what lies right of the pointer.
    requestWidth(body.getBoundingClientRect().right - event.clientX);
  };
  const endDrag = (event: PointerEvent<HTMLDivElement>) => {
    if (event.pointerId === dragging) setDragging(null);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = event.shiftKey ? explorerShiftKeyStep : explorerKeyStep;
    if (event.key === "ArrowLeft") requestWidth(width + step);
    else if (event.key === "ArrowRight") requestWidth(width - step);
    else return;
    event.preventDefault();
  };

  const hiddenShown = store.showHiddenFiles;
  const HiddenIcon = hiddenShown ? Eye : EyeOff;
  return (
    <>
      {hasTab && (
        <div
          ref={resizer}
          className={`resource-explorer-resizer qm-resizer${dragging !== null ? " dragging" : ""}`}
          role="separator"
          aria-orientation="vertical"
          aria-label={t("preview.resizeExplorer")}
          aria-controls="resource-file-explorer"
          aria-valuemin={minExplorerWidth}
          aria-valuenow={width}
          aria-valuetext={`${width}px`}
          tabIndex={0}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
          onLostPointerCapture={endDrag}
          onKeyDown={onKeyDown}
        />
      )}
      <section id="resource-file-explorer" className="resource-explorer" style={{ "--resource-explorer-width": `${width}px` } as CSSProperties}>
        <header className="resource-explorer-header qm-header-bar">
          <strong className="resource-explorer-title">
            <IconButton
              className="resource-explorer-action"
              compact
              label={t("preview.openProjectFolder")}
              icon={FolderOpen}
              size={15}
              disabled={!project}
              onClick={() => project && RuntimeClient.openProjectDirectory(project.id).catch((failure: unknown) => onNotice(errorMessage(failure)))}
            />{" "}
            <span className="resource-explorer-title-text">{t("preview.files")}</span>
          </strong>
          <span className="resource-explorer-actions qm-toolbar">
            <IconButton
              className="resource-explorer-action"
              compact
              label={t(hiddenShown ? "preview.hideHidden" : "preview.showHidden")}
              icon={HiddenIcon}
              size={15}
              onClick={() => updateCurrent((target) => ({ ...target, showHiddenFiles: !target.showHiddenFiles }))}
            />
            <IconButton className="resource-explorer-action" compact label={t("preview.refreshFiles")} icon={RefreshCw} size={15} onClick={tree.refresh} />
          </span>
        </header>
        {project ? (
          <ResourceTree
            store={store}
            selectedPath={selectedPathOf(store)}
            onToggleDirectory={(entry) => tree.toggleFolder(entry.path)}
            onOpenFile={onOpenFile}
            onContextMenu={onContextMenu}
            onLoadMore={tree.loadMore}
          />
        ) : (
          <div className="resource-explorer-empty">{t("preview.selectProject")}</div>
        )}
      </section>
    </>
  );
}
