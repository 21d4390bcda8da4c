import { SettingsField } from "./SettingsField";

export interface UrlFieldProps {
  label: string;
  hint: string;
  placeholder: string;
  /** The text as typed; the form checks it when it is saved. */
  value: string;
  disabled: boolean;
  onChange(value: string): void;
}

/** A labelled web address input of a settings form. */
export function UrlField({ label, hint, placeholder, value, disabled, onChange }: UrlFieldProps) {
  return (
    <SettingsField label={label} hint={hint}>
      {(control) => (
        <input
          className="qm-field"
          {...control}
          type="url"
          spellCheck={false}
          autoComplete="off"
          placeholder={placeholder}
          value={value}
          disabled={disabled}
          onChange={(event) => onChange(event.target.value)}
        />
      )}
    </SettingsField>
  );
}
