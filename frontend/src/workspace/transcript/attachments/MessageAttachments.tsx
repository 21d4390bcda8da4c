// The attachments under a message: players for audio and video, a preview button for images and an
// open button for files.
import { FileText } from "lucide-react";
import { useState } from "react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { RuntimeClient, type Attachment } from "../../../foundation/runtime";
import { isAiReadable } from "./aiReadableMediaTypes";
import { attachmentKind } from "./attachmentKind";
import { formatAttachmentSize } from "./formatAttachmentSize";
import "./attachments.css";

export interface MessageAttachmentsProps {
  attachments: readonly Attachment[];
  onOpen?(attachment: Attachment): void;
}

export function MessageAttachments({ attachments, onOpen }: MessageAttachmentsProps) {
  const { t } = useI18n();
  const [unavailableIds, setUnavailableIds] = useState<ReadonlySet<string>>(() => new Set());
  if (attachments.length === 0) return null;

  const entry = (attachment: Attachment) => {
    const name = attachment.original_name;
    const url = RuntimeClient.attachmentBlobUrl(attachment.id);
    switch (attachmentKind(attachment)) {
      case "audio":
        return (
          <figure key={attachment.id} className="message-media-attachment">
            <audio controls preload="none" src={url} aria-label={name} />
            <figcaption>{name}</figcaption>
          </figure>
        );
      case "video":
        return (
          <figure key={attachment.id} className="message-media-attachment">
            <video controls preload="metadata" src={url} aria-label={name} />
            <figcaption>{name}</figcaption>
          </figure>
        );
      case "file": {
        const label = t("chat.openAttachment", { name });
        return (
          <button key={attachment.id} type="button" className="message-file-attachment" title={label} onClick={() => onOpen?.(attachment)}>
            <FileText size={20} aria-hidden />
            <span className="message-file-attachment-text">
              <span className="message-file-attachment-name">{name}</span>
              <span className="message-file-attachment-meta">
                {t(isAiReadable(attachment.media_type) ? "chat.aiCanReadFile" : "chat.aiCannotReadFile")}
                {" · "}
                {formatAttachmentSize(attachment.byte_size)}
              </span>
            </span>
          </button>
        );
      }
      case "image": {
        if (unavailableIds.has(attachment.id)) {
          return (
            <button key={attachment.id} type="button" className="message-image-attachment unavailable" disabled title={t("chat.attachmentUnavailable", { name })}>
              {t("chat.attachmentDataUnavailable")}
            </button>
          );
        }
        const label = t("chat.previewAttachment", { name });
        return (
          <button key={attachment.id} type="button" className="message-image-attachment" title={label} aria-label={label} onClick={() => onOpen?.(attachment)}>
            <img src={url} alt={name} onError={() => setUnavailableIds((ids) => new Set(ids).add(attachment.id))} />
          </button>
        );
      }
    }
  };

  return <div className="message-image-attachments">{attachments.map(entry)}</div>;
}
