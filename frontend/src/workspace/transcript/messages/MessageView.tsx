// One message of the transcript: role line, text, attachments, time, and the copy and edit actions.
import { Bot, Check, Copy, Pencil, User } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import type { MessageKey } from "../../../foundation/i18n/messages";
import { useI18n } from "../../../foundation/i18n/useI18n";
import type { Attachment, Message } from "../../../foundation/runtime";
import { MessageAttachments } from "../attachments/MessageAttachments";
import { useCopiedFlag } from "../../../foundation/clipboard/useCopiedFlag";
import type { MarkdownBound } from "../markdown/markdownBounds";
import { MarkdownContent, type PlainNote } from "../markdown/MarkdownContent";
import { PlainText } from "../markdown/PlainText";
import type { Reference } from "../references/detectReference";
import type { OpenReference } from "../references/ReferenceText";
import { RenderFailureBoundary } from "../renderFailure/RenderFailureBoundary";
import { stripAttachmentMarkers } from "./attachmentMarkers";
import { assistantDisplayText, isStreaming } from "./displayText";
import { imSourceLabel } from "./imSourceLabel";
import { messageTimestamp } from "./messageTimestamp";
import "./messages.css";

/** What says why an answer is shown as plain text: the bound it passed. */
const plainNoteKeys: Record<MarkdownBound, MessageKey> = {
  length: "chat.plainLength",
  lines: "chat.plainLines",
  delimiters: "chat.plainDelimiters",
  table: "chat.plainTable",
  math: "chat.plainMath",
};

/** What `onOpenReference` receives: a web address or a file path named in the text. */
export type MessageReference = Reference;

export interface MessageViewProps {
  message: Message;
  onPreviewImage?(attachment: Attachment): void;
  onOpenReference?: OpenReference;
  editable?: boolean;
  editing?: boolean;
  onStartEdit?(): void;
  onCancelEdit?(): void;
  onSubmitEdit?(text: string): Promise<unknown>;
}

const timeFormat: Intl.DateTimeFormatOptions = {
  year: "numeric",
  month: "2-digit",
  day: "2-digit",
  hour: "2-digit",
  minute: "2-digit",
};

interface InlineEditorProps {
  draft: string;
  onDraftChange(draft: string): void;
  onCancel?(): void;
  onSubmit?(text: string): Promise<unknown>;
}

function MessageInlineEditor({ draft, onDraftChange, onCancel, onSubmit }: InlineEditorProps) {
  const { t } = useI18n();
  const [sending, setSending] = useState(false);
  const textArea = useRef<HTMLTextAreaElement>(null);
  useEffect(() => textArea.current?.focus(), []);
  const text = draft.trim();

  const submit = async () => {
    if (!text || sending) return;
    setSending(true);
    try {
      await onSubmit?.(text);
    } catch {
      // The conversation reports a failed send itself; the editor only has to come back.
    } finally {
      setSending(false);
    }
  };
  const onFormSubmit = (event: FormEvent) => {
    event.preventDefault();
    void submit();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      void submit();
    }
  };

  return (
    <form className="message-inline-editor" onSubmit={onFormSubmit}>
      <textarea
        className="qm-field"
        ref={textArea}
        rows={2}
        value={draft}
        aria-label={t("chat.editMessage")}
        disabled={sending}
        onChange={(event) => onDraftChange(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <div className="message-inline-editor-actions">
        <button type="button" className="message-inline-editor-cancel" disabled={sending} onClick={onCancel}>
          {t("chat.cancelEditMessage")}
        </button>
        <button type="submit" className="primary" disabled={!text || sending}>
          {t(sending ? "chat.sendingEditedMessage" : "chat.sendEditedMessage")}
        </button>
      </div>
    </form>
  );
}

function MessageViewComponent({
  message,
  onPreviewImage,
  onOpenReference,
  editable = false,
  editing = false,
  onStartEdit,
  onCancelEdit,
  onSubmitEdit,
}: MessageViewProps) {
  const { t, formatDateTime, formatNumber } = useI18n();
  const { copied, copy } = useCopiedFlag();
  const [draft, setDraft] = useState("");
  const referenceLabel = useCallback((value: string) => t("chat.openReference", { value }), [t]);
  const imageLabel = useCallback((value: string) => t("chat.openImage", { value }), [t]);
  const plainNote = useCallback<PlainNote>(
    (bound, limit) => (bound ? t(plainNoteKeys[bound], { limit: formatNumber(limit) }) : t("chat.shownAsPlainText")),
    [t, formatNumber],
  );

  if (message.role === "system") {
    return (
      <article className="message system" role="status" data-message-id={message.id}>
        {message.content}
      </article>
    );
  }

  const assistant = message.role === "assistant";
  const streaming = isStreaming(message);
  const displayText = assistant ? assistantDisplayText(message) : stripAttachmentMarkers(message.content);
  if (assistant && !displayText && message.attachments.length === 0 && !streaming) return null;
  const timestamp = messageTimestamp(message);

  const startEdit = () => {
    setDraft(displayText);
    onStartEdit?.();
  };

  let content = null;
  if (editing) {
    content = <MessageInlineEditor draft={draft} onDraftChange={setDraft} onCancel={onCancelEdit} onSubmit={onSubmitEdit} />;
  } else if (displayText && assistant) {
    content = (
      <MarkdownContent
        content={displayText}
        streaming={streaming}
        onOpenReference={onOpenReference}
        referenceLabel={referenceLabel}
        imageLabel={imageLabel}
        copyLabel={t("chat.copyCode")}
        copiedLabel={t("chat.copiedCode")}
        plainNote={plainNote}
      />
    );
  } else if (displayText) {
    content = <PlainText className="message-plain-text" text={displayText} onOpenReference={onOpenReference} referenceLabel={referenceLabel} />;
  } else if (streaming) {
    content = <span className="typing">{t("chat.thinking")}</span>;
  }

  return (
    <article className={`message ${message.role}`} data-message-id={message.id} tabIndex={-1}>
      <div className="message-role">
        {assistant ? <Bot size={14} aria-hidden /> : <User size={14} aria-hidden />}
        <span className="message-role-label">{t(assistant ? "chat.assistant" : "chat.you")}</span>
        {!assistant && message.source && <span className="message-source-label">{imSourceLabel(message.source, t)}</span>}
      </div>
      <div className="message-content">
        {content}
        <MessageAttachments attachments={message.attachments} onOpen={onPreviewImage} />
      </div>
      {timestamp && (
        <div className="message-meta">
          <time dateTime={timestamp}>{formatDateTime(timestamp, timeFormat)}</time>
          {!editing && displayText && (
            <button
              type="button"
              className="message-copy qm-icon-button qm-icon-button-compact qm-icon-button-bare"
              title={t(copied ? "chat.copiedMessage" : "chat.copyMessage")}
              aria-label={t(copied ? "chat.copiedMessage" : "chat.copyMessage")}
              onClick={() => void copy(displayText)}
            >
              {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
            </button>
          )}
          {!editing && editable && displayText && (
            <button type="button" className="message-edit qm-icon-button qm-icon-button-compact qm-icon-button-bare" title={t("chat.editMessage")} aria-label={t("chat.editMessage")} onClick={startEdit}>
              <Pencil size={14} aria-hidden />
            </button>
          )}
        </div>
      )}
    </article>
  );
}

const keepText = (value: string) => value;

/** A message whose view failed to render: its text as it is, in its place. */
function FailedMessage({ message }: { message: Message }) {
  return (
    <article className={`message ${message.role}`} data-message-id={message.id} tabIndex={-1}>
      <div className="message-content">
        <PlainText className="message-plain-text" text={message.content} referenceLabel={keepText} />
      </div>
    </article>
  );
}

function GuardedMessageView(props: MessageViewProps) {
  return (
    <RenderFailureBoundary resetKey={props.message} fallback={() => <FailedMessage message={props.message} />}>
      <MessageViewComponent {...props} />
    </RenderFailureBoundary>
  );
}

/** Memoised on its props: a streaming delta re-renders only the message it belongs to. */
export const MessageView = memo(GuardedMessageView);
