// The right end of the composer's controls: the model picker, then send, stop or "Stopping...".
import { CircleArrowUp, CircleStop } from "lucide-react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { ModelPicker, type ModelPickerProps } from "./ModelPicker";

export interface ComposerSendControlsProps extends Omit<ModelPickerProps, "disabled"> {
  modelSelectionDisabled: boolean;
  runActive: boolean;
  cancelling: boolean;
  canStop: boolean;
  submitDisabled: boolean;
  onCancel(): Promise<void>;
}

export function ComposerSendControls(props: ComposerSendControlsProps) {
  const { t } = useI18n();
  const { modelSelectionDisabled, runActive, cancelling, canStop, submitDisabled, onCancel, ...picker } = props;
  let button;
  if (runActive && cancelling) {
    button = (
      <button type="button" className="composer-btn cancelling" disabled>
        {t("chat.stopping")}
      </button>
    );
  } else if (runActive) {
    button = (
      <button type="button" className="composer-btn stop" title={t("chat.stopRun")} aria-label={t("chat.stopRun")} disabled={!canStop} onClick={() => void onCancel()}>
        <CircleStop size={20} aria-hidden="true" />
      </button>
    );
  } else {
    button = (
      <button type="submit" className="composer-btn send" title={t("chat.sendMessage")} aria-label={t("chat.sendMessage")} disabled={submitDisabled}>
        <CircleArrowUp size={20} aria-hidden="true" />
      </button>
    );
  }
  return (
    <>
      <span className="composer-spacer" />
      <ModelPicker {...picker} disabled={modelSelectionDisabled} />
      {button}
    </>
  );
}
