// Placeholder for the hold-to-talk button: its final props; recording comes with the composer tools.

export interface VoiceRecordButtonProps {
  disabled: boolean;
  className?: string;
  /** The recorded audio, awaited. */
  onFile(file: File): Promise<void>;
  onError(text: string): void;
  onBusyChange(busy: boolean): void;
  showLabel?: boolean;
}

export function VoiceRecordButton(_props: VoiceRecordButtonProps) {
  return null;
}
