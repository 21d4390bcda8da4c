// The menu of an explorer entry, opened at the pointer by a context-menu click on its row.
import { Copy, ExternalLink, FolderOpen, Pencil, ScanLine, Trash2 } from "lucide-react";
import { useLayoutEffect, useRef } from "react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import type { ProjectResource } from "../../../foundation/runtime";
import { focusFirstMenuItem, handleMenuKeys } from "../../../foundation/menus/menuKeys";
import { useOutsideClose } from "../../../foundation/menus/useOutsideClose";
import { contextMenuPosition, offersImageRecognition } from "./fileOperations";

export interface ResourceContextMenuProps {
  item: ProjectResource;
  position: { x: number; y: number };
  onClose(): void;
  onRename(): void;
  onCopyPath(): void;
  onDelete(): void;
  showExternalAction?: boolean;
  onOpenExternally(): void;
  onRecognizeImage(): void;
  imageRecognitionDisabled?: boolean;
}

export function ResourceContextMenu(props: ResourceContextMenuProps) {
  const { item, position, onClose, showExternalAction = true, imageRecognitionDisabled = false } = props;
  const { t } = useI18n();
  const menu = useRef<HTMLDivElement>(null);
  const noTrigger = useRef<HTMLElement>(null);
  useOutsideClose(menu, onClose, { capture: true });
  useLayoutEffect(() => focusFirstMenuItem(menu.current), []);
  const recognition = offersImageRecognition(item);
  const { left, top } = contextMenuPosition(position, { width: window.innerWidth, height: window.innerHeight }, recognition);
  const isFolder = item.kind === "directory";
  return (
    <div
      ref={menu}
      className="resource-context-menu"
      role="menu"
      aria-label={t("preview.actionsFor", { name: item.name })}
      style={{ left, top }}
      onKeyDown={(event) => handleMenuKeys(event, menu.current, onClose, noTrigger)}
      onContextMenu={(event) => {
        event.preventDefault();
        onClose();
      }}
    >
      <button type="button" role="menuitem" className="resource-context-menu-item qm-menu-item" onClick={props.onRename}>
        <Pencil size={15} aria-hidden="true" />
        <span>{t("preview.rename")}</span>
      </button>
      <button type="button" role="menuitem" className="resource-context-menu-item qm-menu-item" onClick={props.onCopyPath}>
        <Copy size={15} aria-hidden="true" />
        <span>{t("preview.copyPath")}</span>
      </button>
      {recognition && (
        <button
          type="button"
          role="menuitem"
          className="resource-context-menu-item qm-menu-item"
          disabled={imageRecognitionDisabled}
          title={t(imageRecognitionDisabled ? "preview.enableVision" : "preview.recognizeImage")}
          onClick={props.onRecognizeImage}
        >
          <ScanLine size={15} aria-hidden="true" />
          <span>{t("preview.recognizeImage")}</span>
        </button>
      )}
      <button type="button" role="menuitem" className="resource-context-menu-item qm-menu-item danger" onClick={props.onDelete}>
        <Trash2 size={15} aria-hidden="true" />
        <span>{t("preview.delete")}</span>
      </button>
      {showExternalAction && (
        <>
          <div className="resource-context-menu-separator" role="separator" />
          <button type="button" role="menuitem" className="resource-context-menu-item qm-menu-item" onClick={props.onOpenExternally}>
            {isFolder ? <FolderOpen size={15} aria-hidden="true" /> : <ExternalLink size={15} aria-hidden="true" />}
            <span>{t(isFolder ? "preview.openExplorer" : "preview.openExternally")}</span>
          </button>
        </>
      )}
    </div>
  );
}
