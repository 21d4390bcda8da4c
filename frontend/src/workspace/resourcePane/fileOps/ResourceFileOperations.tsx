// The explorer entry's menu and rename dialog with what their items do: rename, copy the full path,
// recognise an image, delete, and open with the system or the file manager.
import { errorMessage } from "../../../foundation/errorMessage";
import { useLatest } from "../../conversationHandlers/useLatest";
import { type Project, type ProjectResource, RuntimeClient } from "../../../foundation/runtime";
import { openWithSystem } from "../fileTabs/openFile";
import type { PaneWriter } from "../paneWriter";
import type { StoreMap } from "../store/storeMap";
import { deletePrompt, fullResourcePath, isRefusedResourceName, renamePrompt, unsavedTextsWithin, withDeletedResource, withRenamedResource } from "./fileOperations";
import { mayOpenWithSystem } from "./programGuard";
import { ResourceContextMenu } from "./ResourceContextMenu";
import { ResourceRenameDialog } from "./ResourceRenameDialog";
import "./resourceFileOps.css";

/** The entry whose menu is open, and where the pointer was. */
export interface ResourceMenuTarget {
  item: ProjectResource;
  position: { x: number; y: number };
}

export interface RenameState {
  target: ProjectResource | null;
  text: string;
  renaming: boolean;
}

export interface ResourceFileOperationsProps {
  /** The current workspace when the component renders. */
  writer: PaneWriter;
  /** Every workspace's store: a rename or delete asks first about the unsaved texts of any of them. */
  stores: StoreMap;
  menu: ResourceMenuTarget | null;
  onMenu(menu: ResourceMenuTarget | null): void;
  rename: RenameState;
  onRenameTarget(target: ProjectResource | null): void;
  onRenameText(text: string): void;
  onRenaming(renaming: boolean): void;
  canRecognizeImages: boolean;
  onRecognizeImage?(path: string): Promise<void> | void;
  /** Files of `project` were renamed or deleted through the store of `key`, whose tree was reset. */
  onFilesChanged(key: string, project: Project): void;
}

export function ResourceFileOperations(props: ResourceFileOperationsProps) {
  const { writer, menu, onMenu, rename } = props;
  const { project, storeKey, t, onNotice } = writer;
  const closeMenu = () => onMenu(null);
  const latestRename = useLatest(rename);
  const report = (operation: Promise<unknown>) => operation.catch((failure: unknown) => onNotice(errorMessage(failure)));

  const closeRename = () => {
    if (rename.renaming) return;
    props.onRenameTarget(null);
    props.onRenameText("");
  };

  const submitRename = async () => {
    const { target } = rename;
    const name = rename.text.trim();
    if (!project || !storeKey || !target || rename.renaming) return;
    if (name === "" || name === target.name) {
      closeRename();
      return;
    }
    if (isRefusedResourceName(name)) {
      onNotice(t("preview.invalidResourceName"));
      return;
    }
    props.onRenaming(true);
    // The answer may come after a switch of workspace, when another dialog may be open: only this one closes.
    const ownDialog = () => latestRename.current.target === target;
    try {
      const renamed = await RuntimeClient.renameResource(project.id, target.path, name);
      writer.updateStore(storeKey, project.id, (current) => withRenamedResource(current, target.path, renamed));
      props.onFilesChanged(storeKey, project);
      if (ownDialog()) {
        props.onRenameTarget(null);
        props.onRenameText("");
      }
    } catch (failure) {
      onNotice(errorMessage(failure));
    } finally {
      if (ownDialog()) props.onRenaming(false);
    }
  };

  const unsavedWithin = (item: ProjectResource) => unsavedTextsWithin(props.stores, storeKey ?? "", project?.id ?? "", item.path);

  const deleteItem = async (item: ProjectResource) => {
    if (!project || !storeKey) return;
    const agreed = window.confirm(deletePrompt(t, item, unsavedWithin(item)));
    // The menu has served either way: left open, it would take the next click meant for what lies under it.
    closeMenu();
    if (!agreed) return;
    try {
      await RuntimeClient.deleteResource(project.id, item.path);
    } catch (failure) {
      onNotice(errorMessage(failure));
      return;
    }
    writer.updateStore(storeKey, project.id, (current) => withDeletedResource(current, item.path));
    props.onFilesChanged(storeKey, project);
  };

  const copyPath = async (item: ProjectResource) => {
    if (!project) return;
    try {
      await navigator.clipboard.writeText(fullResourcePath(project.canonical_path, item.path));
    } catch {
      onNotice(t("preview.unableCopyPath"));
      return;
    }
    closeMenu();
  };

  const recognize = (item: ProjectResource) => {
    closeMenu();
    if (!props.onRecognizeImage) {
      onNotice(t("preview.recognizeChat"));
      return;
    }
    void report(Promise.resolve().then(() => props.onRecognizeImage!(item.path)));
  };

  const openExternally = (item: ProjectResource) => {
    if (!project) return;
    if (item.kind === "directory") {
      closeMenu();
      void report(RuntimeClient.revealResource(project.id, item.path));
      return;
    }
    const agreed = mayOpenWithSystem(t, item);
    // As after a refused delete: the menu has served either way.
    closeMenu();
    if (!agreed) return;
    void openWithSystem(writer, project, item, "project", true);
  };

  return (
    <>
      {menu && (
        <ResourceContextMenu
          key={`${menu.item.path}@${menu.position.x},${menu.position.y}`}
          item={menu.item}
          position={menu.position}
          onClose={closeMenu}
          onRename={() => {
            const question = renamePrompt(t, menu.item, unsavedWithin(menu.item));
            const agreed = question === null || window.confirm(question);
            closeMenu();
            if (!agreed) return;
            // A target of its own per dialog, by which a late answer knows its dialog.
            props.onRenameTarget({ ...menu.item });
            props.onRenameText(menu.item.name);
          }}
          onCopyPath={() => void copyPath(menu.item)}
          onDelete={() => void deleteItem(menu.item)}
          onOpenExternally={() => openExternally(menu.item)}
          onRecognizeImage={() => recognize(menu.item)}
          imageRecognitionDisabled={!props.canRecognizeImages}
        />
      )}
      {rename.target && (
        <ResourceRenameDialog
          target={rename.target}
          text={rename.text}
          renaming={rename.renaming}
          onText={props.onRenameText}
          onCancel={closeRename}
          onSubmit={() => void submitRename()}
        />
      )}
    </>
  );
}
