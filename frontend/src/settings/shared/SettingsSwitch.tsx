
export interface SettingsSwitchProps {
  checked: boolean;
  /** The switch's accessible name, also shown as its tooltip unless `tooltip` is given. */
  label: string;
  tooltip?: string;
  disabled?: boolean;
  onChange(): void;
}

/** The settings' on/off switch: a button of role switch whose knob slides to the right when on. */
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
      <span className="qm-switch-thumb" />
    </button>
  );
}
