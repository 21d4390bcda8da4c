// Placeholder for the conversation's attachments dialog: its final props, nothing shown yet.
import type { ConversationDetail } from "../../foundation/runtime";

export interface ConversationAttachmentsDialogProps {
  detail: ConversationDetail;
  onClose(): void;
  onLocate(messageId: string): void;
}

export function ConversationAttachmentsDialog(_props: ConversationAttachmentsDialogProps) {
  return <div className="conversation-attachments-dialog" data-placeholder="ConversationAttachmentsDialog" />;
}
