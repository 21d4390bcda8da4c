// Every attachment of a conversation once, with the message that first carried it, newest first.
import type { Attachment, ConversationDetail } from "../../../foundation/runtime";

export interface ConversationAttachment {
  attachment: Attachment;
  messageId: string;
}

export function collectConversationAttachments(detail: Pick<ConversationDetail, "messages">): ConversationAttachment[] {
  const seen = new Map<string, ConversationAttachment>();
  for (const message of detail.messages) {
    for (const attachment of message.attachments) {
      if (!seen.has(attachment.id)) seen.set(attachment.id, { attachment, messageId: message.id });
    }
  }
  // Time stamps are compared as the runtime wrote them, which sorts them in time.
  return [...seen.values()].sort(({ attachment: a }, { attachment: b }) =>
    a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : 0,
  );
}
