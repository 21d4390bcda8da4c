import type { ReactNode } from "react";

/** A button that stays pressed while its option is chosen, like a weekday or a capability. */
export function PressedButton({ pressed, onClick, children }: { pressed: boolean; onClick(): void; children: ReactNode }) {
  return (
    <button type="button" className={pressed ? "selected" : undefined} aria-pressed={pressed} onClick={onClick}>
      {children}
    </button>
  );
}
