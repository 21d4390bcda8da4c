import { useState } from "react";
import type { TranslationKey } from "../i18n/i18nContext";
import { useI18n } from "../i18n/useI18n";

/** A way forward offered on a notice. `run` answers whether it went ahead (the user may still refuse a
 * question it asks); then the notice has served its purpose and goes. */
export interface NoticeAction {
  label: TranslationKey;
  run(): boolean;
}

/** The workspace's one notice: the latest failure or message, until dismissed or replaced. */
export function Notice({ text, actions = [], onDismiss }: { text: string; actions?: readonly NoticeAction[]; onDismiss: () => void }) {
  const { t } = useI18n();
  const dismiss = (
    <button type="button" onClick={onDismiss}>
      {t("chat.dismiss")}
    </button>
  );
  if (actions.length === 0) {
    return (
      <div className="notice" role="alert">
        <span>{text}</span>
        {dismiss}
      </div>
    );
  }
  return (
    <div className="notice notice-with-actions" role="alert">
      <span>{text}</span>
      <div className="notice-actions">
        {actions.map((action) => (
          <button
            key={action.label}
            type="button"
            onClick={() => {
              if (action.run()) onDismiss();
            }}
          >
            {t(action.label)}
          </button>
        ))}
        {dismiss}
      </div>
    </div>
  );
}

/**
 * The actions offered with the notice text they came with. The notice itself stays a plain text of the
 * workspace store, which other senders replace without knowing of actions, so they show only while that
 * very text is the notice.
 */
export function useNoticeActions(notice: string | null) {
  const [offered, setOffered] = useState<{ text: string; actions: readonly NoticeAction[] } | null>(null);
  return {
    actions: offered !== null && offered.text === notice ? offered.actions : undefined,
    offer(text: string, actions: readonly NoticeAction[] | undefined) {
      setOffered(actions && actions.length > 0 ? { text, actions } : null);
    },
  };
}
