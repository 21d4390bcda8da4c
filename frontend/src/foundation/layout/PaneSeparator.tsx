import type { PaneSeparator as Which } from "./paneFitting";
import type { SeparatorHandlers } from "./useShellLayout";

interface PaneSeparatorProps extends SeparatorHandlers {
  which: Which;
  label: string;
}

/** The draggable, focusable strip between two columns. */
export function PaneSeparator({ which, label, onPointerDown, onKeyDown }: PaneSeparatorProps) {
  return (
    <div
      className={`pane-resizer ${which}-resizer`}
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      tabIndex={0}
      onPointerDown={onPointerDown}
      onKeyDown={onKeyDown}
    />
  );
}
