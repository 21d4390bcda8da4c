// Hold to talk: press to record, release to transcribe; cancelled gestures and hidden pages discard the take.
import { LoaderCircle, Mic, Square } from "lucide-react";
import {
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type PointerEvent,
  type Ref,
} from "react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import { startVoiceRecording, voiceUnsupported, type VoiceRecording } from "./voiceRecording";
import "./voice.css";

/** A recording stops by itself after this long and is transcribed as if released. */
export const voiceRecordingLimitMs = 60_000;

export type VoiceButtonState = "idle" | "starting" | "recording" | "finishing";

export interface VoiceRecordControl {
  start(): void;
  stop(cancel?: boolean): void;
}

export interface VoiceRecordButtonProps {
  disabled: boolean;
  className?: string;
  /** The recorded audio, awaited. */
  onFile(file: File): Promise<void>;
  onError(text: string): void;
  onBusyChange(busy: boolean): void;
  showLabel?: boolean;
  ref?: Ref<VoiceRecordControl>;
}

interface RecordingSession {
  released: boolean;
  cancelled: boolean;
  finishing: boolean;
  recording: VoiceRecording | null;
  timer?: ReturnType<typeof setTimeout>;
}

const isTalkKey = (key: string) => key === " " || key === "Enter";

export function VoiceRecordButton(props: VoiceRecordButtonProps) {
  const { t } = useI18n();
  const [state, setState] = useState<VoiceButtonState>("idle");
  const sessionRef = useRef<RecordingSession | null>(null);
  // Sessions outlive renders; they answer to the latest handlers.
  const propsRef = useRef(props);
  useLayoutEffect(() => {
    propsRef.current = props;
  });

  const end = (session: RecordingSession) => {
    clearTimeout(session.timer);
    if (sessionRef.current !== session) return;
    sessionRef.current = null;
    setState("idle");
    propsRef.current.onBusyChange(false);
  };

  const finish = async (session: RecordingSession, recording: VoiceRecording) => {
    session.finishing = true;
    clearTimeout(session.timer);
    setState("finishing");
    try {
      const file = await recording.stop(session.cancelled);
      if (file && !session.cancelled) await propsRef.current.onFile(file);
    } catch {
      if (!session.cancelled) propsRef.current.onError(t("chat.voiceRecordFailed"));
    }
    end(session);
  };

  const stop = (cancel = false) => {
    const session = sessionRef.current;
    if (!session) return;
    session.released = true;
    if (cancel) session.cancelled = true;
    if (!session.recording || session.finishing) return;
    void finish(session, session.recording);
  };

  const start = async () => {
    if (propsRef.current.disabled || sessionRef.current) return;
    const session: RecordingSession = { released: false, cancelled: false, finishing: false, recording: null };
    sessionRef.current = session;
    setState("starting");
    propsRef.current.onBusyChange(true);
    let recording: VoiceRecording;
    try {
      recording = await startVoiceRecording();
    } catch (error) {
      if (!session.cancelled) {
        const unsupported = error instanceof Error && error.message === voiceUnsupported;
        propsRef.current.onError(t(unsupported ? "chat.voiceUnsupported" : "chat.voicePermissionDenied"));
      }
      end(session);
      return;
    }
    session.recording = recording;
    if (session.released) {
      // Let go before the microphone answered: nothing was meant to be said, so the take is discarded.
      session.cancelled = true;
      void finish(session, recording);
      return;
    }
    setState("recording");
    session.timer = setTimeout(() => stop(), voiceRecordingLimitMs);
  };

  useImperativeHandle(props.ref, () => ({ start: () => void start(), stop }));

  const active = state !== "idle";
  useEffect(() => {
    if (!active) return;
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (event.key === "Escape") stop(true);
    };
    const onVisibility = () => {
      if (document.visibilityState === "hidden") stop(true);
    };
    const onPageHide = () => stop(true);
    document.addEventListener("keydown", onKeyDown);
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("pagehide", onPageHide);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("pagehide", onPageHide);
    };
    // `stop` reads only refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active]);

  useEffect(
    () => () => stop(true),
    // Unmounting discards whatever is still being recorded; `stop` reads only refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const onPointerDown = (event: PointerEvent<HTMLButtonElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    void start();
  };

  const onLostPointerCapture = () => {
    if (sessionRef.current && !sessionRef.current.released) stop(true);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (!isTalkKey(event.key)) return;
    event.preventDefault();
    if (!event.repeat) void start();
  };

  const onKeyUp = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (!isTalkKey(event.key)) return;
    event.preventDefault();
    stop();
  };

  const label = t(
    state === "recording"
      ? "chat.voiceRecordingToText"
      : state === "starting"
        ? "chat.voiceStarting"
        : state === "finishing"
          ? "chat.voiceTranscribing"
          : "chat.voiceRecord",
  );
  const classes = [props.className, "voice-record-button", state === "recording" && "recording", state === "finishing" && "transcribing"];

  return (
    <button
      type="button"
      className={classes.filter(Boolean).join(" ")}
      title={label}
      aria-label={label}
      aria-pressed={state === "recording"}
      aria-busy={state === "starting" || state === "finishing"}
      disabled={props.disabled || state === "finishing"}
      onPointerDown={onPointerDown}
      onPointerUp={() => stop()}
      onPointerCancel={() => stop(true)}
      onLostPointerCapture={onLostPointerCapture}
      onKeyDown={onKeyDown}
      onKeyUp={onKeyUp}
      onContextMenu={(event) => event.preventDefault()}
    >
      {state === "finishing" ? (
        <LoaderCircle className="voice-record-spinner" size={16} aria-hidden="true" />
      ) : state === "idle" ? (
        <Mic size={16} aria-hidden="true" />
      ) : (
        <Square size={14} aria-hidden="true" />
      )}
      {(props.showLabel || state === "finishing") && (
        <span className="voice-record-label" role={state === "finishing" ? "status" : undefined}>
          {label}
        </span>
      )}
    </button>
  );
}
