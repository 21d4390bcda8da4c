// Every attachment of the open conversation: a list, a preview of one with its neighbours, and the way
// back to the message that carried it.
import { ArrowLeft, ChevronLeft, ChevronRight, X } from "lucide-react";
import { useId, useMemo, useState } from "react";
import { ModalDialog } from "../../../foundation/dialogs/ModalDialog";
import { useI18n } from "../../../foundation/i18n/useI18n";
import type { ConversationDetail } from "../../../foundation/runtime";
import { AttachmentPreview } from "./AttachmentPreview";
import { AttachmentThumbnail } from "./AttachmentThumbnail";
import { collectConversationAttachments, type ConversationAttachment } from "./collectConversationAttachments";
import { formatAttachmentSize } from "./formatAttachmentSize";
import "./attachments.css";

export interface ConversationAttachmentsDialogProps {
  detail: ConversationDetail;
  onClose(): void;
  onLocate(messageId: string): void;
}

const listTimeFormat: Intl.DateTimeFormatOptions = { dateStyle: "short", timeStyle: "short" };

export function ConversationAttachmentsDialog({ detail, onClose, onLocate }: ConversationAttachmentsDialogProps) {
  const { t, formatDateTime } = useI18n();
  const titleId = useId();
  const messages = detail.messages;
  const items = useMemo(() => collectConversationAttachments({ messages }), [messages]);
  const [previewId, setPreviewId] = useState<string | null>(null);
  const index = previewId === null ? -1 : items.findIndex((item) => item.attachment.id === previewId);
  const current = index >= 0 ? items[index]! : null;

  // "Go to message" is not among the words of "Go to the message for …": the button keeps the words it shows
  // as its name, so that speech control finds it, and the message it goes to is its description.
  const locateButton = ({ attachment, messageId }: ConversationAttachment) => (
    <button
      type="button"
      className="conversation-attachment-locate"
      title={t("chat.locateNamedAttachment", { name: attachment.original_name })}
      onClick={() => onLocate(messageId)}
    >
      {t("chat.locateAttachmentMessage")}
    </button>
  );

  const list = () =>
    items.length === 0 ? (
      <p className="conversation-attachments-empty">{t("chat.noConversationAttachments")}</p>
    ) : (
      <ul className="conversation-attachment-list">
        {items.map((item) => {
          const { attachment } = item;
          const label = t("chat.previewAttachment", { name: attachment.original_name });
          const created = formatDateTime(attachment.created_at, listTimeFormat);
          const meta = `${attachment.media_type} · ${formatAttachmentSize(attachment.byte_size)} · `;
          return (
            <li key={attachment.id} className="conversation-attachment-row">
              <button
                type="button"
                className="conversation-attachment-open"
                title={label}
                // What a press does, then the rest of the words it shows, so that its name holds them all.
                aria-label={`${label} ${meta}${created}`}
                onClick={() => setPreviewId(attachment.id)}
              >
                <AttachmentThumbnail attachment={attachment} />
                <span className="conversation-attachment-text">
                  <span className="conversation-attachment-name">{attachment.original_name}</span>
                  {/* The lines' words stay apart when read as one text (the grid shows no space). */}{" "}
                  <span className="conversation-attachment-meta">
                    {meta}
                    <time dateTime={attachment.created_at}>{created}</time>
                  </span>
                </span>
              </button>
              {locateButton(item)}
            </li>
          );
        })}
      </ul>
    );

  const preview = (item: ConversationAttachment) => (
    <div className="conversation-attachment-preview">
      <div className="conversation-attachment-stage" role="group" aria-label={t("chat.attachmentNavigation")}>
        <button
          type="button"
          className="conversation-attachment-step"
          aria-label={t("chat.previousAttachment")}
          title={t("chat.previousAttachment")}
          disabled={index === 0}
          onClick={() => setPreviewId(items[index - 1]!.attachment.id)}
        >
          <ChevronLeft size={20} aria-hidden />
        </button>
        <div className="conversation-attachment-body">
          <AttachmentPreview key={item.attachment.id} attachment={item.attachment} />
        </div>
        <button
          type="button"
          className="conversation-attachment-step"
          aria-label={t("chat.nextAttachment")}
          title={t("chat.nextAttachment")}
          disabled={index === items.length - 1}
          onClick={() => setPreviewId(items[index + 1]!.attachment.id)}
        >
          <ChevronRight size={20} aria-hidden />
        </button>
      </div>
      <footer className="conversation-attachment-footer">
        <span role="status" aria-live="polite" aria-label={t("chat.attachmentPosition", { current: index + 1, total: items.length })}>
          {`${index + 1} / ${items.length}`}
        </span>
        {locateButton(item)}
      </footer>
    </div>
  );

  return (
    <ModalDialog className="conversation-attachments-dialog" labelledBy={titleId} onClose={onClose}>
      <header className="conversation-attachments-header qm-header-bar">
        {current && (
          <button type="button" className="conversation-attachments-icon" aria-label={t("chat.backToAttachments")} title={t("chat.backToAttachments")} onClick={() => setPreviewId(null)}>
            <ArrowLeft size={18} aria-hidden />
          </button>
        )}
        <h2 id={titleId}>{current ? current.attachment.original_name : t("chat.conversationAttachments")}</h2>
        <button type="button" className="conversation-attachments-icon" aria-label={t("mobile.closePreview")} title={t("mobile.closePreview")} onClick={onClose}>
          <X size={18} aria-hidden />
        </button>
      </header>
      {current ? preview(current) : list()}
    </ModalDialog>
  );
}
