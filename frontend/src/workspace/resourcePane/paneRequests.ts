// What the main screen asks the resource pane to open for a conversation. Each request carries a fresh
// `requestId`, so that the pane opens it once even when it is passed again.

/** A chat attachment to show in a tab. */
export interface MessageImagePreview {
  id: string;
  name: string;
  /** The runtime's blob address of the attachment. */
  url: string;
  requestId: string;
  conversationId: string;
}

/** A web address or a referenced path to open. */
export type PreviewOpenRequest =
  | { kind: "web"; url: string; requestId: string; conversationId: string }
  | { kind: "path"; path: string; requestId: string; conversationId: string };

/** The request, only while its conversation is the open one. */
export function requestForConversation<R extends { conversationId: string }>(request: R | null, openConversationId: string | null): R | null {
  return request !== null && request.conversationId === openConversationId ? request : null;
}
