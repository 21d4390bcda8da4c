/** Where the web view's own context menu stays available: text the user types. */
export const textEntrySelector = "input, textarea, [contenteditable='true'], [contenteditable='']";

export function isOutsideTextEntry(target: EventTarget | null): boolean {
  return !(target instanceof Element && target.closest(textEntrySelector) !== null);
}
