import { useI18n } from "../i18n/useI18n";
import { ModalDialog } from "./ModalDialog";

export interface ConfirmationPanelProps {
  titleId: string;
  eyebrow: string;
  title: string;
  paragraphs: readonly string[];
  confirmLabel: string;
  /** Shown on the confirm button instead of `confirmLabel` while `busy`. */
  busyLabel: string;
  busy: boolean;
  /** The confirm button's class; none draws it like the cancel button. */
  confirmClassName?: string;
  onCancel: () => void;
  onConfirm: () => void;
}

/** The layout every confirmation shares: eyebrow and heading, the explanation, then cancel and confirm.
 * Both buttons are disabled while the confirmed operation runs; Escape still cancels. */
export function ConfirmationPanel(props: ConfirmationPanelProps) {
  const { t } = useI18n();
  return (
    <ModalDialog className="conversation-confirmation" role="alertdialog" labelledBy={props.titleId} onClose={props.onCancel}>
      <div className="confirmation-heading">
        <span className="eyebrow">{props.eyebrow}</span>
        <h2 id={props.titleId}>{props.title}</h2>
      </div>
      {props.paragraphs.map((paragraph, index) => (
        <p key={index}>{paragraph}</p>
      ))}
      <footer>
        <button type="button" disabled={props.busy} onClick={props.onCancel}>
          {t("common.cancel")}
        </button>
        <button type="button" className={props.confirmClassName} disabled={props.busy} onClick={props.onConfirm}>
          {props.busy ? props.busyLabel : props.confirmLabel}
        </button>
      </footer>
    </ModalDialog>
  );
}
