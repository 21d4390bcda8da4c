// The small picture of an attachment in the conversation's attachment list.
import { FileText, ImageOff, Music2, Video } from "lucide-react";
import { useState } from "react";
import { RuntimeClient, type Attachment } from "../../../foundation/runtime";
import { kindOfMediaType } from "./attachmentKind";

export function AttachmentThumbnail({ attachment }: { attachment: Attachment }) {
  const [failed, setFailed] = useState(false);
  const kind = kindOfMediaType(attachment.media_type);
  if (kind === "image" && !failed) {
    return (
      <img
        className="conversation-attachment-thumbnail"
        src={RuntimeClient.attachmentBlobUrl(attachment.id)}
        width={64}
        height={64}
        loading="lazy"
        decoding="async"
        alt=""
        onError={() => setFailed(true)}
      />
    );
  }
  const Icon = kind === "image" ? ImageOff : kind === "video" ? Video : kind === "audio" ? Music2 : FileText;
  return (
    <span className="conversation-attachment-thumbnail-placeholder" aria-hidden>
      <Icon size={24} />
    </span>
  );
}
