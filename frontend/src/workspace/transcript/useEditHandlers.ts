// One set of edit handlers per message, kept until the conversation changes, so that memoised message
// views see the same functions at every render.
import { useLayoutEffect, useRef, useState } from "react";

export interface EditHandlers {
  onStartEdit(): void;
  onCancelEdit(): void;
  onSubmitEdit(text: string): Promise<void>;
}

/**
 * `send` is the composer's current send; an edited text goes out as a new message, and a failed send
 * leaves the editor open.
 */
export function useEditHandlers(conversationId: string | null, send: ((text: string) => Promise<void>) | undefined) {
  const [editingId, setEditingId] = useState<string | null>(null);
  const sendRef = useRef(send);
  useLayoutEffect(() => {
    sendRef.current = send;
  });
  // Made on first use, dropped with the conversation.
  const [byMessage, setByMessage] = useState(() => new Map<string, EditHandlers>());
  const [shownFor, setShownFor] = useState(conversationId);
  if (shownFor !== conversationId) {
    // A new conversation closes the editor before it renders.
    setShownFor(conversationId);
    setEditingId(null);
    setByMessage(new Map());
  }

  const handlersFor = (messageId: string): EditHandlers => {
    let set = byMessage.get(messageId);
    if (!set) {
      set = {
        onStartEdit: () => setEditingId(messageId),
        onCancelEdit: () => setEditingId(null),
        async onSubmitEdit(text: string) {
          await sendRef.current?.(text);
          setEditingId(null);
        },
      };
      byMessage.set(messageId, set);
    }
    return set;
  };
  return { editingId, handlersFor };
}
