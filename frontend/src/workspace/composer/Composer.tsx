// Placeholder for the composer: its final props, a text box that sends its text and a stop button.
import { useState } from "react";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { ComposerProps } from "./composerProps";

export function Composer({ onSend, onCancel, runActive, archived, cancelling, canStop }: ComposerProps) {
  const { t } = useI18n();
  const [draft, setDraft] = useState("");
  const send = () => {
    const text = draft;
    if (text.trim() === "") return;
    setDraft("");
    // A send that fails hands the text back, unless something new was typed meanwhile.
    onSend(text).catch(() => setDraft((current) => (current === "" ? text : current)));
  };
  return (
    <form
      className="composer"
      data-placeholder="Composer"
      onSubmit={(event) => {
        event.preventDefault();
        send();
      }}
    >
      <textarea
        className="composer-input"
        value={draft}
        disabled={archived}
        aria-label={t("chat.sendMessage")}
        placeholder={t(archived ? "chat.restoreToContinue" : runActive ? "chat.queueReply" : "chat.askProject")}
        onChange={(event) => setDraft(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
            event.preventDefault();
            send();
          }
        }}
      />
      <div className="composer-actions">
        {runActive && canStop && (
          <button type="button" className="composer-stop" disabled={cancelling} onClick={() => void onCancel()}>
            {t(cancelling ? "chat.stopping" : "chat.stopRun")}
          </button>
        )}
        <button type="submit" className="primary composer-send" disabled={archived || draft.trim() === ""}>
          {t("chat.sendMessage")}
        </button>
      </div>
    </form>
  );
}
