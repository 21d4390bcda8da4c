import { useI18n } from "../i18n/useI18n";
import { ConfirmationPanel } from "./ConfirmationPanel";

export interface ConfirmDialogProps {
  title: string;
  description: string;
  confirmLabel: string;
  /** The small label above the title; the agents page's title when absent. */
  eyebrow?: string;
  /** True while the confirmed operation runs; closing after success is the caller's decision. */
  confirming: boolean;
  /** The confirm button's text while confirming ("Saving..." when absent). */
  busyLabel?: string;
  onCancel: () => void;
  onConfirm: () => void;
}

/** The generic yes-or-cancel confirmation, opened by the settings pages before replacing or deleting an item. */
export function ConfirmDialog({ title, description, confirmLabel, eyebrow, confirming, busyLabel, onCancel, onConfirm }: ConfirmDialogProps) {
  const { t } = useI18n();
  return (
    <ConfirmationPanel
      titleId="generic-confirmation-title"
      eyebrow={eyebrow ?? t("agents.title")}
      title={title}
      paragraphs={[description]}
      confirmLabel={confirmLabel}
      busyLabel={busyLabel ?? t("common.saving")}
      busy={confirming}
      confirmClassName="danger"
      onCancel={onCancel}
      onConfirm={onConfirm}
    />
  );
}
