import type { RefObject } from "react";

/** The shell's guards of the conversation selection: a loaded detail is applied only while both still
 * hold what its selection set. */
export interface SelectionRefs {
  selectedConversationIdRef: RefObject<string | null>;
  selectionRequestIdRef: RefObject<number>;
}

/** Drops any selection still loading, so that its detail is never applied. */
export function abandonSelection({ selectedConversationIdRef, selectionRequestIdRef }: SelectionRefs): void {
  selectedConversationIdRef.current = null;
  selectionRequestIdRef.current += 1;
}
