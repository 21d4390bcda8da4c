import { useI18n } from "../i18n/useI18n";
import { ConfirmationPanel } from "./ConfirmationPanel";

export interface ConfirmDialogProps {
  title: string;
  description: string;
  confirmLabel: string;
  /** True while the confirmed operation runs; closing after success is the caller's decision. */
  confirming: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

/** The generic yes-or-cancel confirmation, opened by the settings pages before replacing an installed item. */
export function ConfirmDialog({ title, description, confirmLabel, confirming, onCancel, onConfirm }: ConfirmDialogProps) {
  const { t } = useI18n();
  return (
    <ConfirmationPanel
      titleId="generic-confirmation-title"
      eyebrow={t("agents.title")}
      title={title}
      paragraphs={[description]}
      confirmLabel={confirmLabel}
      busyLabel={t("common.saving")}
      busy={confirming}
      confirmClassName="danger"
      onCancel={onCancel}
      onConfirm={onConfirm}
    />
  );
}
