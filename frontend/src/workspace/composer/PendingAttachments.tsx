// The strip under the draft: what the next message will carry, the upload under way and the intake's reasons.
import { FileHeadphone, FilePlay, FileText, X } from "lucide-react";
import { useI18n } from "../../foundation/i18n/useI18n";
import { RuntimeClient, type Attachment } from "../../foundation/runtime";

export interface PendingAttachmentsProps {
  attachments: readonly Attachment[];
  uploading: boolean;
  errorLine: string | null;
  onRemove(attachment: Attachment): void;
}

function AttachmentGlyph({ attachment }: { attachment: Attachment }) {
  // Records of older runtimes may lack a kind; they were images.
  const kind = attachment.kind as Attachment["kind"] | undefined;
  if (kind === "image" || kind === undefined) {
    return <img className="composer-attachment-thumb" src={RuntimeClient.attachmentBlobUrl(attachment.id)} alt={attachment.original_name} />;
  }
  const Icon = kind === "audio" ? FileHeadphone : kind === "video" ? FilePlay : FileText;
  return (
    <span className="composer-attachment-icon">
      <Icon size={18} aria-hidden="true" />
    </span>
  );
}

export function PendingAttachments({ attachments, uploading, errorLine, onRemove }: PendingAttachmentsProps) {
  const { t } = useI18n();
  if (attachments.length === 0 && !uploading && errorLine === null) return null;
  return (
    <div className="composer-attachments" aria-live="polite">
      {attachments.length > 0 && (
        <ul className="composer-attachment-list qm-plain-list">
          {attachments.map((attachment) => {
            const removeLabel = t("chat.removeAttachment", { name: attachment.original_name });
            return (
              <li key={attachment.id} className={`composer-attachment ${attachment.kind}`}>
                <AttachmentGlyph attachment={attachment} />
                <span className="composer-attachment-name" title={attachment.original_name}>
                  {attachment.original_name}
                </span>
                <button type="button" className="composer-attachment-remove" title={removeLabel} aria-label={removeLabel} onClick={() => onRemove(attachment)}>
                  <X size={13} aria-hidden="true" />
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {uploading && <p className="composer-attachment-status">{t("chat.addingImage")}</p>}
      {errorLine !== null && (
        <p className="composer-attachment-error" role="alert">
          {errorLine}
        </p>
      )}
    </div>
  );
}
