// A conversation's attachment error line belongs to the visit that saw it.
import { useEffect, useRef } from "react";
import type { ComposerSessionUpdate } from "./composerProps";

const withoutErrorLine: ComposerSessionUpdate = (session) => (session.attachmentError ? { ...session, attachmentError: null } : session);

/**
 * Clears the error line of the conversation the user leaves. An intake of it that ends while it is away
 * writes its outcome afterwards, so that outcome is what the user finds on coming back.
 */
export function useErrorLineClearedOnLeaving(
  selectedConversationId: string | null,
  updateComposerSession: (conversationId: string, update: ComposerSessionUpdate) => void,
): void {
  const shownRef = useRef(selectedConversationId);
  useEffect(() => {
    const left = shownRef.current;
    shownRef.current = selectedConversationId;
    if (left && left !== selectedConversationId) updateComposerSession(left, withoutErrorLine);
  }, [selectedConversationId, updateComposerSession]);
}
