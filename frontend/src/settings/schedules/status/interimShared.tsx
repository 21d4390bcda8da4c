// Stand-ins for the settings' shared switch and alert line, with their final props, until the settings
// frame's own are in place.

export function FormError({ message }: { message: string | null | undefined }) {
  if (!message) return null;
  return (
    <div className="form-error" role="alert">
      {message}
    </div>
  );
}

export interface SettingsSwitchProps {
  checked: boolean;
  label: string;
  tooltip?: string;
  disabled?: boolean;
  onChange(): void;
}

export function SettingsSwitch({ checked, label, tooltip = label, disabled = false, onChange }: SettingsSwitchProps) {
  return (
    <button
      type="button"
      className={`settings-toggle${checked ? " enabled" : ""}`}
      role="switch"
      aria-checked={checked}
      aria-label={label}
      title={tooltip}
      disabled={disabled}
      onClick={onChange}
    >
      <span />
    </button>
  );
}
