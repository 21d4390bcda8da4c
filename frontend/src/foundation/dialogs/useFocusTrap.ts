import { useEffect, useEffectEvent, type RefObject } from "react";

/** What counts as focusable inside a dialog; disabled controls and elements taken out of the Tab order never do. */
export const focusableSelector = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  '[tabindex]:not([tabindex="-1"])',
].join(", ");

/** Holds the keyboard inside `containerRef` while the caller is mounted: focus moves to the container, Tab
 * and Shift+Tab wrap around its controls, Escape calls the latest `onClose`, and focus goes back on unmount. */
export function useFocusTrap(containerRef: RefObject<HTMLElement | null>, onClose: () => void): void {
  const close = useEffectEvent(onClose);

  useEffect(() => {
    const container = containerRef.current;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    container?.focus();

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        // Window listeners (menus, the shell's shortcuts) must not see the Escape that closed the dialog.
        event.stopPropagation();
        close();
        return;
      }
      if (event.key !== "Tab" || !container) return;
      const focusable = [...container.querySelectorAll<HTMLElement>(focusableSelector)];
      const first = focusable[0];
      const last = focusable.at(-1);
      // NB: with nothing focusable (both buttons disabled while busy) the browser moves the focus as usual.
      if (!first || !last) return;
      const active = document.activeElement;
      if (event.shiftKey) {
        if (active === container || active === first || !container.contains(active)) {
          event.preventDefault();
          last.focus();
        }
      } else if (active === last) {
        event.preventDefault();
        first.focus();
      }
    };

    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      if (previous?.isConnected) previous.focus();
    };
  }, [containerRef]);
}
