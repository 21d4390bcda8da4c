import { Check, Copy, Eye, EyeOff, Trash2, Undo2 } from "lucide-react";
import type { MouseEvent } from "react";
import type { SecretField } from "./useSecretField";
import "./secretField.css";

export interface SecretFieldLabels {
  copy: string;
  show: string;
  hide: string;
  /** Needed with `clearable`. */
  clear?: string;
  undoClear?: string;
}

export interface SecretFieldControlProps {
  field: SecretField;
  id?: string;
  placeholder?: string;
  labels: SecretFieldLabels;
  /** Offer the clear button (callers offer it while a secret is stored). */
  clearable?: boolean;
  disabled?: boolean;
}

// The buttons leave the focus where it is, so the field's focus rules do not run when they are pressed.
const keepFocus = (event: MouseEvent) => event.preventDefault();

/** The input of a stored secret with its copy, show/hide and (optionally) clear buttons. */
export function SecretFieldControl({ field, id, placeholder, labels, clearable = false, disabled = false }: SecretFieldControlProps) {
  const showLabel = field.shown ? labels.hide : labels.show;
  const clearLabel = (field.armed ? labels.undoClear : labels.clear) ?? "";
  return (
    <div className={`api-key-control${clearable ? " has-clear-action" : ""}`}>
      <input
        id={id}
        type={field.shown ? "text" : "password"}
        autoComplete="new-password"
        spellCheck={false}
        placeholder={placeholder}
        value={field.text}
        disabled={disabled}
        onFocus={field.focus}
        onBlur={field.blur}
        onChange={(event) => field.type(event.target.value)}
      />
      <button
        type="button"
        className="api-key-action"
        title={labels.copy}
        aria-label={labels.copy}
        disabled={disabled || field.text === ""}
        onMouseDown={keepFocus}
        onClick={() => void field.copy()}
      >
        {field.copied ? <Check size={15} aria-hidden="true" /> : <Copy size={15} aria-hidden="true" />}
      </button>
      <button
        type="button"
        className="api-key-action"
        title={showLabel}
        aria-label={showLabel}
        disabled={disabled}
        onMouseDown={keepFocus}
        onClick={() => void field.toggleShown()}
      >
        {field.shown ? <EyeOff size={15} aria-hidden="true" /> : <Eye size={15} aria-hidden="true" />}
      </button>
      {clearable && (
        <button
          type="button"
          className="api-key-action api-key-clear"
          title={clearLabel}
          aria-label={clearLabel}
          disabled={disabled}
          onMouseDown={keepFocus}
          onClick={field.toggleArmed}
        >
          {field.armed ? <Undo2 size={15} aria-hidden="true" /> : <Trash2 size={15} aria-hidden="true" />}
        </button>
      )}
    </div>
  );
}
