import type { PaneSeparator as Which } from "./paneFitting";
import type { SeparatorHandlers } from "./useShellLayout";

interface PaneSeparatorProps extends SeparatorHandlers {
  which: Which;
  label: string;
}

/** The draggable, focusable strip between two columns; its value is the width of the pane it sizes. */
export function PaneSeparator({ which, label, position, onPointerDown, onKeyDown }: PaneSeparatorProps) {
  return (
    <div
      className={`pane-resizer qm-resizer ${which}-resizer`}
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuenow={position.now}
      aria-valuemin={position.min}
      aria-valuemax={position.max}
      tabIndex={0}
      onPointerDown={onPointerDown}
      onKeyDown={onKeyDown}
    />
  );
}
