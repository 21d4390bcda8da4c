// Placeholder for the transcription hook: its final shape; until recording exists nothing is ever busy
// and no audio arrives.
import { useState } from "react";

export interface VoiceTranscription {
  /** Recording or transcribing; the composer does not send meanwhile. */
  busy: boolean;
  transcribe(file: File): Promise<void>;
  onBusyChange(busy: boolean): void;
  voiceMode: boolean;
  setVoiceMode(on: boolean): void;
}

export function useVoiceTranscription(
  _conversationId: string,
  _onText: (text: string) => void,
  _onError: (text: string) => void,
): VoiceTranscription {
  const [busy, setBusy] = useState(false);
  const [voiceMode, setVoiceMode] = useState(false);
  return { busy, transcribe: async () => {}, onBusyChange: setBusy, voiceMode, setVoiceMode };
}
