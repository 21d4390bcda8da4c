// The first group of the context bar for a file tab: editing and saving a project file, and copying its path.
import { Copy, Eye, Pencil, Save } from "lucide-react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { classifyResourcePath } from "../fileKinds/classifyResourcePath";
import { type ResourceTab, type ResourceText, tabSource } from "../store/resourceStore";
import { isEditableEncoding, isEditableKind } from "./editableText";
import "./fileTabs.css";

export interface FileTabActionsProps {
  tab: ResourceTab;
  text: ResourceText | undefined;
  editing: boolean;
  onToggleEditing(): void;
  onSave(): void;
  onNotice(message: string): void;
}

export function FileTabActions({ tab, text, editing, onToggleEditing, onSave, onNotice }: FileTabActionsProps) {
  const { t } = useI18n();
  const source = tabSource(tab);
  if (tab.kind !== "file" || tab.previewUrl !== undefined || source === "attachment") return null;

  const copy = (value: string, failureKey: "preview.unableCopyRelative" | "preview.unableCopyPath") => {
    // Without a clipboard (an insecure page) the write throws at once; both failures read the same.
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(value))
      .catch(() => onNotice(t(failureKey)));
  };
  if (source === "local") {
    return (
      <div className="resource-file-actions qm-toolbar" role="group">
        <button type="button" className="resource-action" title={t("preview.copyPath")} aria-label={t("preview.copyPath")} onClick={() => copy(tab.path, "preview.unableCopyPath")}>
          <Copy aria-hidden="true" size={15} />
        </button>
      </div>
    );
  }

  const editable = isEditableKind(classifyResourcePath(tab.path)) && isEditableEncoding(text?.encoding);
  const toggleLabel = t(editing ? "preview.viewRendered" : "preview.editSource");
  return (
    <div className="resource-file-actions qm-toolbar" role="group">
      <button type="button" className="resource-action" title={toggleLabel} aria-label={toggleLabel} disabled={!editable} onClick={onToggleEditing}>
        {editing ? <Eye aria-hidden="true" size={15} /> : <Pencil aria-hidden="true" size={15} />}
      </button>
      {text?.dirty && (
        <button type="button" className="resource-action resource-save-action" title={t("preview.saveFile")} aria-label={t("preview.saveFile")} onClick={onSave}>
          <Save aria-hidden="true" size={15} />
        </button>
      )}
      <button type="button" className="resource-action" title={t("preview.copyRelative")} aria-label={t("preview.copyRelative")} onClick={() => copy(tab.path, "preview.unableCopyRelative")}>
        <Copy aria-hidden="true" size={15} />
      </button>
    </div>
  );
}
