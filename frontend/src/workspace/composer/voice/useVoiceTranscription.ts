// Hands a recording to the runtime's transcription and its text to the composer, for the conversation it
// was recorded in only.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { RuntimeClient } from "../../../foundation/runtime";

export interface VoiceTranscription {
  /** Recording or transcribing; the composer does not send meanwhile. */
  busy: boolean;
  transcribe(file: File): Promise<void>;
  onBusyChange(busy: boolean): void;
  voiceMode: boolean;
  setVoiceMode(on: boolean): void;
}

export function useVoiceTranscription(
  conversationId: string,
  onText: (text: string) => void,
  onError: (text: string) => void,
): VoiceTranscription {
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);
  const [voiceMode, setVoiceMode] = useState(false);
  const [shownFor, setShownFor] = useState({ conversationId, version: 0 });
  if (shownFor.conversationId !== conversationId) {
    setShownFor({ conversationId, version: shownFor.version + 1 });
    setBusy(false);
    setVoiceMode(false);
  }
  const { version } = shownFor;

  // The version in force; unmounting retires every version, so nothing lands on a composer that is gone.
  const currentVersion = useRef<number | null>(version);
  const handlers = useRef({ onText, onError, t });
  useLayoutEffect(() => {
    currentVersion.current = version;
    handlers.current = { onText, onError, t };
  });
  useLayoutEffect(
    () => () => {
      currentVersion.current = null;
    },
    [],
  );

  const transcribe = useCallback(
    async (file: File) => {
      const isCurrent = () => currentVersion.current === version;
      if (!conversationId || !isCurrent()) return;
      setBusy(true);
      try {
        const text = await RuntimeClient.transcribeVoiceInput(conversationId, file);
        if (!isCurrent()) return;
        handlers.current.onText(text);
        setVoiceMode(false);
      } catch (error) {
        if (!isCurrent()) return;
        const { onError: report, t: translate } = handlers.current;
        report(error instanceof Error && error.message ? error.message : translate("chat.voiceTranscriptionFailed"));
      } finally {
        if (isCurrent()) setBusy(false);
      }
    },
    [conversationId, version],
  );

  const onBusyChange = useCallback(
    (flag: boolean) => {
      if (currentVersion.current === version) setBusy(flag);
    },
    [version],
  );

  return { busy, transcribe, onBusyChange, voiceMode, setVoiceMode };
}
