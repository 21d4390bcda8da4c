// Bringing a message of the transcript into view, by its id.
import { elementByDataAttribute } from "../../../foundation/dom/elementByDataAttribute";

/** Focuses the message without scrolling, then centres it at once; answers whether it was found. */
export function focusMessageElement(container: HTMLElement, messageId: string): boolean {
  const element = elementByDataAttribute(container, "data-message-id", messageId);
  if (!element) return false;
  element.focus({ preventScroll: true });
  element.scrollIntoView({ block: "center", behavior: "instant" });
  return true;
}
