// Sends a first message to a Feishu recipient and binds that chat to this conversation.
import { X } from "lucide-react";
import { useId, useState } from "react";
import { Button } from "../../foundation/controls/Button";
import { IconButton } from "../../foundation/controls/IconButton";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { ImProactiveBindRequest } from "../../foundation/runtime";
import { imSubjectLabel } from "./imEndpointLabels";
import type { RecipientType, useImRecipients } from "./useImRecipients";

export interface ImProactiveFormProps {
  data: ReturnType<typeof useImRecipients>;
  recipientType: RecipientType;
  onRecipientTypeChange(type: RecipientType): void;
  canBind: boolean;
  sending: boolean;
  busy: boolean;
  onClose(): void;
  /** Answers whether the recipient was bound. */
  onSubmit(request: ImProactiveBindRequest): Promise<boolean>;
}

export function ImProactiveForm({ data, recipientType, onRecipientTypeChange, canBind, sending, busy, onClose, onSubmit }: ImProactiveFormProps) {
  const { t } = useI18n();
  const ids = useId();
  const [search, setSearch] = useState("");
  const [message, setMessage] = useState("");
  const { bots, botsLoading, botId, recipients, recipientsLoading, recipientId } = data;
  const recipient = recipients.find((entry) => entry.subject_id === recipientId) ?? null;
  const choicesDisabled = recipientsLoading || sending;

  const submit = async () => {
    const text = message.trim();
    if (!canBind || !botId || !recipient || !text || busy || sending) return;
    const bound = await onSubmit({
      channel_id: botId,
      subject_type: recipient.subject_type,
      subject_id: recipient.subject_id,
      display_name: recipient.display_name,
      text,
    });
    if (!bound) return;
    setMessage("");
    data.setRecipientId(null);
    onClose();
  };

  const body = () => {
    if (botsLoading) return <p className="conversation-im-empty">{t("common.loading")}</p>;
    if (bots.length === 0) return <p className="conversation-im-empty">{t("chat.imNoEnabledBots")}</p>;
    return (
      <form
        className="conversation-im-proactive-fields"
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <div className="conversation-im-field-row">
          <label className="conversation-im-field">
            <span>{t("chat.imChooseBot")}</span>
            <select value={botId ?? ""} disabled={choicesDisabled} onChange={(event) => {
              setSearch("");
              data.chooseBot(event.target.value, recipientType);
            }}>
              {bots.map((bot) => (
                <option key={bot.channel_id} value={bot.channel_id}>
                  {bot.name}
                </option>
              ))}
            </select>
          </label>
          <label className="conversation-im-field">
            <span>{t("chat.imRecipientType")}</span>
            <select
              value={recipientType}
              disabled={choicesDisabled}
              onChange={(event) => {
                const type = event.target.value as RecipientType;
                onRecipientTypeChange(type);
                data.setRecipientId(null);
                void data.loadRecipients(botId, search, type);
              }}
            >
              <option value="all">{t("chat.imRecipientTypeAll")}</option>
              <option value="direct">{t("chat.imSubjectDirect")}</option>
              <option value="group">{t("chat.imSubjectGroup")}</option>
            </select>
          </label>
        </div>
        <div className="conversation-im-search">
          <input
            type="search"
            value={search}
            placeholder={t("chat.imRecipientSearchPlaceholder")}
            aria-label={t("chat.imRecipientSearch")}
            onChange={(event) => setSearch(event.target.value)}
            onKeyDown={(event) => {
              if (event.key !== "Enter") return;
              event.preventDefault();
              if (!choicesDisabled) void data.loadRecipients(botId, search, recipientType);
            }}
          />
          <button type="button" className="conversation-im-button" disabled={choicesDisabled} onClick={() => void data.loadRecipients(botId, search, recipientType)}>
            {t("chat.imSearchRecipients")}
          </button>
        </div>
        {recipientsLoading ? (
          <p className="conversation-im-empty">{t("common.loading")}</p>
        ) : recipients.length === 0 ? (
          <p className="conversation-im-empty">{t("chat.imNoRecipients")}</p>
        ) : (
          <div className="conversation-im-recipients">
            {recipients.map((entry) => {
              const detail = entry.email ?? entry.description;
              return (
                <label key={entry.subject_id} className="conversation-im-recipient">
                  <input
                    type="radio"
                    name={`${ids}-recipient`}
                    value={entry.subject_id}
                    checked={entry.subject_id === recipientId}
                    disabled={sending}
                    onChange={() => data.setRecipientId(entry.subject_id)}
                  />
                  <span className="conversation-im-candidate-text">
                    <span className="conversation-im-candidate-name">{entry.display_name}</span>
                    <span className="conversation-im-meta">{[imSubjectLabel(entry.subject_type, t), detail].filter(Boolean).join(" · ")}</span>
                  </span>
                </label>
              );
            })}
          </div>
        )}
        <label className="conversation-im-field">
          <span>{t("chat.imFirstMessage")}</span>
          <textarea
            rows={3}
            maxLength={100_000}
            value={message}
            placeholder={t("chat.imFirstMessagePlaceholder")}
            disabled={sending}
            onChange={(event) => setMessage(event.target.value)}
          />
        </label>
        <div className="conversation-im-form-actions">
          <Button type="submit" variant="primary" disabled={!recipient || !message.trim() || sending || recipientsLoading}>
            {t(sending ? "chat.imProactiveSending" : "chat.imSendAndBind")}
          </Button>
        </div>
      </form>
    );
  };

  return (
    <section className="conversation-im-form" aria-label={t("chat.imProactiveBind")}>
      <div className="conversation-im-form-heading">
        <h3>{t("chat.imProactiveBind")}</h3>
        <IconButton className="conversation-im-icon" compact label={t("common.close")} icon={X} size={14} onClick={onClose} />
      </div>
      {body()}
    </section>
  );
}
