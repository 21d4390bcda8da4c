// A project's name being edited in place of its row.
import { Check, X } from "lucide-react";
import { useEffect, useRef, type FormEvent } from "react";
import { useI18n } from "../../foundation/i18n/useI18n";

export interface ProjectRenameFormProps {
  projectId: string;
  value: string;
  busy: boolean;
  onValueChange(value: string): void;
  onSubmit(event: FormEvent, projectId: string): unknown;
  onCancel(): void;
}

export function ProjectRenameForm({ projectId, value, busy, onValueChange, onSubmit, onCancel }: ProjectRenameFormProps) {
  const { t } = useI18n();
  const fieldRef = useRef<HTMLInputElement>(null);
  useEffect(() => fieldRef.current?.focus(), []);
  return (
    <form className="project-rename" onSubmit={(event) => void onSubmit(event, projectId)}>
      <input
        ref={fieldRef}
        className="rename-field"
        aria-label={t("workspace.projectName")}
        value={value}
        onChange={(event) => onValueChange(event.target.value)}
      />
      <button type="submit" className="row-icon-button" title={t("workspace.saveProjectName")} aria-label={t("workspace.saveProjectName")} disabled={busy}>
        <Check size={15} aria-hidden="true" />
      </button>
      <button type="button" className="row-icon-button" title={t("workspace.cancelRename")} aria-label={t("workspace.cancelRename")} onClick={onCancel}>
        <X size={15} aria-hidden="true" />
      </button>
    </form>
  );
}
