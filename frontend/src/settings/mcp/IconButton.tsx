import type { LucideIcon } from "lucide-react";

export interface IconButtonProps {
  className: string;
  /** The button's name, shown as its tooltip. */
  label: string;
  /** A tooltip other than the name, such as why the button is disabled. */
  title?: string;
  icon: LucideIcon;
  size: number;
  disabled?: boolean;
  onClick(): void;
}

/** A button that shows only its icon and carries its text as tooltip and accessible name. */
export function IconButton({ className, label, title, icon: Icon, size, disabled, onClick }: IconButtonProps) {
  return (
    <button type="button" className={className} title={title ?? label} aria-label={label} disabled={disabled} onClick={onClick}>
      <Icon aria-hidden size={size} />
    </button>
  );
}
