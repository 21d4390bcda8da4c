// Attachment records for the attachment views' tests.
import type { Attachment, ConversationDetail, Message } from "../../../foundation/runtime";

export function testAttachment(fields: Partial<Attachment> & Pick<Attachment, "id">): Attachment {
  return {
    original_name: `${fields.id}.txt`,
    media_type: "text/plain",
    byte_size: 12,
    created_at: "2025-03-04T05:06:07Z",
    kind: "file",
    width: null,
    height: null,
    ...fields,
  };
}

export function detailWith(messages: { id: string; attachments: Attachment[] }[]): ConversationDetail {
  return {
    conversation: { id: "c1" },
    messages: messages.map((message) => ({ role: "user", content: "", ...message }) as unknown as Message),
    runs: [],
    approvals: [],
    artifacts: [],
  } as unknown as ConversationDetail;
}
