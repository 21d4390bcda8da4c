import type { LucideIcon } from "lucide-react";
import type { ButtonHTMLAttributes, Ref } from "react";

export type IconButtonVariant = "quiet" | "outlined" | "bare";

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type" | "title" | "children"> {
  /** The button's accessible name, and its tooltip unless `title` gives another. */
  label: string;
  /** A tooltip other than the name, such as why the button is disabled; null for none. */
  title?: string | null;
  icon: LucideIcon;
  /** The icon's size in pixels. */
  size?: number;
  /** quiet (the default): without a frame until hovered; outlined: framed on the control surface; bare: without
   * a border at all. */
  variant?: IconButtonVariant;
  /** The smaller square of a tight row. */
  compact?: boolean;
  ref?: Ref<HTMLButtonElement>;
}

/** The shared classes of an icon button's variant and size; a view's own classes go beside them. */
export function iconButtonClasses(variant: IconButtonVariant = "quiet", compact = false): string {
  const classes = ["qm-icon-button"];
  if (compact) classes.push("qm-icon-button-compact");
  if (variant !== "quiet") classes.push(`qm-icon-button-${variant}`);
  return classes.join(" ");
}

/** A button that shows only its icon and carries its text as tooltip and accessible name. */
export function IconButton({ label, title, icon: Icon, size = 16, variant, compact, className, ...button }: IconButtonProps) {
  const classes = iconButtonClasses(variant, compact);
  return (
    <button
      {...button}
      type="button"
      className={className ? `${className} ${classes}` : classes}
      title={title === null ? undefined : (title ?? label)}
      aria-label={label}
    >
      <Icon aria-hidden size={size} />
    </button>
  );
}
