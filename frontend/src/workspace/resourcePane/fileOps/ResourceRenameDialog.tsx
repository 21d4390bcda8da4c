// The small dialog that renames an explorer entry.
import { Button } from "../../../foundation/controls/Button";
import { useI18n } from "../../../foundation/i18n/useI18n";
import type { ProjectResource } from "../../../foundation/runtime";
import { nameInText } from "../../../foundation/i18n/nameInText";

export interface ResourceRenameDialogProps {
  target: ProjectResource;
  text: string;
  renaming: boolean;
  onText(text: string): void;
  onCancel(): void;
  onSubmit(): void;
}

export function ResourceRenameDialog({ target, text, renaming, onText, onCancel, onSubmit }: ResourceRenameDialogProps) {
  const { t } = useI18n();
  return (
    <div
      className="resource-rename-backdrop qm-overlay"
      role="presentation"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) onCancel();
      }}
    >
      <form
        className="resource-rename-dialog qm-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="resource-rename-title"
        onSubmit={(event) => {
          event.preventDefault();
          onSubmit();
        }}
        onKeyDown={(event) => {
          if (event.key !== "Escape") return;
          event.preventDefault();
          event.stopPropagation();
          onCancel();
        }}
      >
        <h2 id="resource-rename-title">{t("preview.renameResource", { name: nameInText(target.name) })}</h2>
        <label htmlFor="resource-rename-name">{t("preview.resourceName")}</label>
        <input
          className="qm-field"
          id="resource-rename-name"
          type="text"
          value={text}
          disabled={renaming}
          autoFocus
          spellCheck={false}
          autoComplete="off"
          onFocus={(event) => event.currentTarget.select()}
          onChange={(event) => onText(event.target.value)}
        />
        <div className="resource-rename-actions">
          <button type="button" disabled={renaming} onClick={onCancel}>
            {t("common.cancel")}
          </button>
          <Button type="submit" variant="primary" disabled={renaming || text.trim() === ""}>
            {t(renaming ? "preview.renamingResource" : "common.save")}
          </Button>
        </div>
      </form>
    </div>
  );
}
