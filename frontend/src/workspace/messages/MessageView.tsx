// Placeholder for the message view: its final props, showing the content as plain text until the
// message and markdown views replace it.
import { memo } from "react";
import type { Attachment, Message } from "../../foundation/runtime";

export interface MessageReference {
  kind: "url" | "path";
  value: string;
}

export interface MessageViewProps {
  message: Message;
  onPreviewImage(attachment: Attachment): void;
  onOpenReference(reference: MessageReference): void;
  editable?: boolean;
  editing?: boolean;
  onStartEdit?(): void;
  onCancelEdit?(): void;
  onSubmitEdit?(text: string): Promise<void>;
}

export const MessageView = memo(function MessageView({ message }: MessageViewProps) {
  return (
    <article className={`message ${message.role}`} data-message-id={message.id} tabIndex={-1} data-placeholder="MessageView">
      <div className="message-text">{message.content}</div>
    </article>
  );
});
