// Bringing a message of the transcript into view, by its id.

/** Focuses the message without scrolling, then centres it at once; answers whether it was found. */
export function focusMessageElement(container: HTMLElement, messageId: string): boolean {
  const element = [...container.querySelectorAll<HTMLElement>("[data-message-id]")].find((entry) => entry.dataset.messageId === messageId);
  if (!element) return false;
  element.focus({ preventScroll: true });
  element.scrollIntoView({ block: "center", behavior: "instant" });
  return true;
}
