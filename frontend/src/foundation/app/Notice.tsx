import { useI18n } from "../i18n/useI18n";

/** The workspace's one notice: the latest failure or message, until dismissed or replaced. */
export function Notice({ text, onDismiss }: { text: string; onDismiss: () => void }) {
  const { t } = useI18n();
  return (
    <div className="notice" role="alert">
      <span>{text}</span>
      <button type="button" onClick={onDismiss}>
        {t("chat.dismiss")}
      </button>
    </div>
  );
}
