import type { ButtonHTMLAttributes, Ref } from "react";

export type ButtonVariant = "secondary" | "primary" | "danger";

export interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type"> {
  /** secondary (the default): a framed command on the control surface; primary: filled in the accent; danger:
   * in the danger colours. */
  variant?: ButtonVariant;
  /** The small size of a row of an item's actions. */
  small?: boolean;
  /** submit for the button that sends its form; a button by default. */
  type?: "button" | "submit";
  ref?: Ref<HTMLButtonElement>;
}

/** The shared classes of a button's variant and size; a view's own classes go beside them. */
export function buttonClasses(variant: ButtonVariant = "secondary", small = false): string {
  if (variant === "primary") return "primary";
  if (variant === "danger") return small ? "qm-button-small danger" : "danger";
  return small ? "qm-button-small" : "qm-button";
}

/** A text command, drawn in one of the shared variants; it never submits a form unless told to. */
export function Button({ variant, small, className, type = "button", ...button }: ButtonProps) {
  const classes = buttonClasses(variant, small);
  return <button {...button} type={type} className={className ? `${className} ${classes}` : classes} />;
}
