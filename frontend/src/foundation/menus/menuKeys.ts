// Keyboard and focus rules shared by every pop-up menu of the workspace.
import type { KeyboardEvent as ReactKeyboardEvent, RefObject } from "react";

const itemSelector = '[role="menuitem"], [role="menuitemradio"]';

/** The items a menu's keys move between, in document order; checkbox items and disabled ones are left out. */
export function enabledMenuItems(menu: Element | null | undefined): HTMLElement[] {
  if (!menu) return [];
  return [...menu.querySelectorAll<HTMLElement>(itemSelector)].filter(
    (item) => !(item instanceof HTMLButtonElement && item.disabled) && item.getAttribute("aria-disabled") !== "true",
  );
}

export function focusFirstMenuItem(menu: Element | null | undefined): void {
  enabledMenuItems(menu)[0]?.focus();
}

/** Focuses the element in the next frame, once the render that moves it has been painted. */
export function focusAfterFrame(target: RefObject<HTMLElement | null>): void {
  requestAnimationFrame(() => target.current?.focus());
}

type MenuKeyEvent = Pick<KeyboardEvent | ReactKeyboardEvent, "key" | "preventDefault" | "stopPropagation">;

/** The key handler of a menu element: arrows wrap around, Home and End jump, Escape closes and gives the focus back. */
export function handleMenuKeys(
  event: MenuKeyEvent,
  menu: Element | null | undefined,
  close: () => void,
  returnFocusTo: RefObject<HTMLElement | null>,
): void {
  const items = enabledMenuItems(menu);
  if (items.length === 0) return;
  const current = items.findIndex((item) => item === document.activeElement);
  const last = items.length - 1;
  let next: number;
  switch (event.key) {
    case "Escape":
      event.preventDefault();
      // An outer handler (a dialog, the shell) must not take the same Escape as its own.
      event.stopPropagation();
      close();
      focusAfterFrame(returnFocusTo);
      return;
    case "ArrowDown":
      next = current === -1 || current === last ? 0 : current + 1;
      break;
    case "ArrowUp":
      next = current <= 0 ? last : current - 1;
      break;
    case "Home":
      next = 0;
      break;
    case "End":
      next = last;
      break;
    default:
      return;
  }
  event.preventDefault();
  items[next]!.focus();
}
