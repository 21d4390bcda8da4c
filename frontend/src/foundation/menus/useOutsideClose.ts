// Closing a pop-up from outside: a pointer press beyond its element, or Escape anywhere.
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

export interface OutsideCloseOptions {
  active?: boolean;
  /** Listen in the capture phase, before handlers inside the page can stop the press. */
  capture?: boolean;
}

export function useOutsideClose(
  element: RefObject<HTMLElement | null>,
  onClose: () => void,
  { active = true, capture = false }: OutsideCloseOptions = {},
): void {
  const closeRef = useRef(onClose);
  useLayoutEffect(() => {
    closeRef.current = onClose;
  });
  useEffect(() => {
    if (!active) return;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target;
      if (target instanceof Node && !element.current?.contains(target)) closeRef.current();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") closeRef.current();
    };
    document.addEventListener("pointerdown", onPointerDown, capture);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, capture);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [element, active, capture]);
}
