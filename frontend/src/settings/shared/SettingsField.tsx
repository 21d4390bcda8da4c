import { type ReactNode, useId } from "react";

export interface SettingsFieldProps {
  label: string;
  hint?: string;
  /** Renders the control with the id its label points to and the id of the hint that describes it. */
  children(control: { id: string; "aria-describedby"?: string }): ReactNode;
}

/** A labelled control of a settings form, with an optional hint below that describes it. */
export function SettingsField({ label, hint, children }: SettingsFieldProps) {
  const id = useId();
  const hintId = `${id}-hint`;
  return (
    <div className="settings-field qm-form-row">
      <label className="qm-field-label" htmlFor={id}>{label}</label>
      {children({ id, "aria-describedby": hint ? hintId : undefined })}
      {hint && <small className="qm-field-hint" id={hintId}>{hint}</small>}
    </div>
  );
}
