import { Check, Copy, Eye, EyeOff, Trash2, Undo2 } from "lucide-react";
import { SecretFieldButton } from "./SecretFieldButton";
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
      <SecretFieldButton
        label={labels.copy}
        icon={field.copied ? Check : Copy}
        disabled={disabled || field.text === ""}
        onClick={() => void field.copy()}
      />
      <SecretFieldButton label={showLabel} icon={field.shown ? EyeOff : Eye} disabled={disabled} onClick={() => void field.toggleShown()} />
      {clearable && (
        <SecretFieldButton
          label={clearLabel}
          icon={field.armed ? Undo2 : Trash2}
          className="api-key-clear"
          disabled={disabled}
          onClick={field.toggleArmed}
        />
      )}
    </div>
  );
}
