// Whether an open menu must be drawn above its trigger to stay inside the area that clips it.
import { useLayoutEffect, useState, type RefObject } from "react";
import { focusFirstMenuItem } from "../../foundation/menus/menuKeys";

const clippingOverflow = new Set(["auto", "scroll", "hidden", "clip"]);

/** The bottom edge of the nearest ancestor that clips or scrolls vertically, else the window's. */
export function clippingBottom(element: Element): number {
  for (let node = element.parentElement; node; node = node.parentElement) {
    if (clippingOverflow.has(getComputedStyle(node).overflowY)) return node.getBoundingClientRect().bottom;
  }
  return window.innerHeight;
}

export function useMenuOpensUp(open: boolean, menuRef: RefObject<HTMLElement | null>): boolean {
  const [opensUp, setOpensUp] = useState(false);
  useLayoutEffect(() => {
    if (!open) {
      setOpensUp(false);
      return;
    }
    // Measured where the menu is drawn below its trigger; drawn above, its edge says nothing.
    const measure = () => {
      const menu = menuRef.current;
      if (!menu) return;
      menu.classList.remove("opens-up");
      const opens = menu.getBoundingClientRect().bottom > clippingBottom(menu);
      menu.classList.toggle("opens-up", opens);
      setOpensUp(opens);
    };
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, [open, menuRef]);
  return open && opensUp;
}

/** Puts the focus on an opening menu's first enabled item once it is painted; not when it closed first. */
export function useFirstItemFocus(open: boolean, menuRef: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => focusFirstMenuItem(menuRef.current));
    return () => cancelAnimationFrame(frame);
  }, [open, menuRef]);
}
