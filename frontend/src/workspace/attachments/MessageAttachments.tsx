// Placeholder for the attachment list under a message, with its final props: one button per attachment
// that hands it to `onOpen`.
import type { Attachment } from "../../foundation/runtime";
import { useI18n } from "../../foundation/i18n/useI18n";
import "./attachments.css";

export interface MessageAttachmentsProps {
  attachments: readonly Attachment[];
  onOpen?(attachment: Attachment): void;
}

export function MessageAttachments({ attachments, onOpen }: MessageAttachmentsProps) {
  const { t } = useI18n();
  if (attachments.length === 0) return null;
  return (
    <div className="message-image-attachments" data-placeholder="MessageAttachments">
      {attachments.map((attachment) => (
        <button
          key={attachment.id}
          type="button"
          title={t("chat.previewAttachment", { name: attachment.original_name })}
          onClick={() => onOpen?.(attachment)}
        >
          {attachment.original_name}
        </button>
      ))}
    </div>
  );
}
