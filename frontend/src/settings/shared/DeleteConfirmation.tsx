// The question before a settings delete: the page names what goes, and nothing is sent until the user agrees.
import { type ReactNode, useState } from "react";
import { ConfirmDialog } from "../../foundation/dialogs/ConfirmDialog";
import { useI18n } from "../../foundation/i18n/useI18n";

export interface DeleteConfirmation<T> {
  /** What the open question is about; null while none is open. */
  pending: T | null;
  /** Opens the question about `target`. */
  ask(target: T): void;
  /** The dialog, while a question is open: `remove` runs on Delete, and the dialog closes when it ends. */
  dialog(texts: { eyebrow: string; title(target: T): string; description: string }, remove: (target: T) => Promise<unknown>): ReactNode;
}

export function useDeleteConfirmation<T>(): DeleteConfirmation<T> {
  const { t } = useI18n();
  const [pending, setPending] = useState<T | null>(null);
  const [deleting, setDeleting] = useState(false);
  return {
    pending,
    ask: setPending,
    dialog(texts, remove) {
      if (pending === null) return null;
      const confirm = async () => {
        setDeleting(true);
        try {
          // A failure is the page's to show, in its error line.
          await remove(pending);
        } finally {
          setDeleting(false);
          setPending(null);
        }
      };
      return (
        <ConfirmDialog
          eyebrow={texts.eyebrow}
          title={texts.title(pending)}
          description={texts.description}
          confirmLabel={t("common.delete")}
          busyLabel={t("workspace.deleting")}
          confirming={deleting}
          onCancel={() => setPending(null)}
          onConfirm={() => void confirm()}
        />
      );
    },
  };
}
