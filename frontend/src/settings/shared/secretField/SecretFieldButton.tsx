import type { LucideIcon } from "lucide-react";
import type { MouseEvent } from "react";
import { IconButton } from "../../../foundation/controls/IconButton";
import "./secretField.css";

export interface SecretFieldButtonProps {
  /** The button's accessible name, also shown as its tooltip. */
  label: string;
  icon: LucideIcon;
  disabled?: boolean;
  /** "api-key-clear" for the button that removes the secret. */
  className?: string;
  onClick(): void;
}

// The buttons leave the focus where it is, so a field's focus rules do not run when they are pressed.
const keepFocus = (event: MouseEvent) => event.preventDefault();

/** An icon button inside an `api-key-control` group (copy, show/hide, clear or delete). */
export function SecretFieldButton({ label, icon, disabled = false, className, onClick }: SecretFieldButtonProps) {
  return (
    <IconButton
      className={`api-key-action${className ? ` ${className}` : ""}`}
      variant="bare"
      compact
      label={label}
      icon={icon}
      size={15}
      disabled={disabled}
      onMouseDown={keepFocus}
      onClick={onClick}
    />
  );
}
