import type { LucideIcon } from "lucide-react";
import type { MouseEvent } from "react";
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
export function SecretFieldButton({ label, icon: Icon, disabled = false, className, onClick }: SecretFieldButtonProps) {
  return (
    <button
      type="button"
      className={`api-key-action qm-icon-button qm-icon-button-compact qm-icon-button-bare${className ? ` ${className}` : ""}`}
      title={label}
      aria-label={label}
      disabled={disabled}
      onMouseDown={keepFocus}
      onClick={onClick}
    >
      <Icon size={15} aria-hidden="true" />
    </button>
  );
}
