// Microphone capture into one audio file, through the page's own media facilities.

export interface VoiceRecording {
  /** Ends the capture; nothing when cancelled or when nothing was captured. */
  stop(cancel?: boolean): Promise<File | null>;
}

export const voiceUnsupported = "unsupported";
export const voiceRecordingFailed = "recording_failed";

const preferredTypes = ["audio/webm;codecs=opus", "audio/webm", "audio/mp4", "audio/aac"];

/** The name and type of a recording made at `now`, from the type the recorder reports. */
export function voiceFile(chunks: Blob[], recorderType: string, now: number): File {
  const type = recorderType || "audio/webm";
  const extension = type.includes("mp4") ? "m4a" : type.includes("aac") ? "aac" : "weba";
  return new File(chunks, `voice-${now}.${extension}`, { type });
}

export async function startVoiceRecording(): Promise<VoiceRecording> {
  if (typeof navigator === "undefined" || !navigator.mediaDevices?.getUserMedia || typeof MediaRecorder === "undefined") {
    throw new Error(voiceUnsupported);
  }
  const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: false });
  const releaseMicrophone = () => stream.getTracks().forEach((track) => track.stop());
  let recorder: MediaRecorder;
  try {
    const mimeType = preferredTypes.find((type) => MediaRecorder.isTypeSupported?.(type));
    recorder = mimeType ? new MediaRecorder(stream, { mimeType }) : new MediaRecorder(stream);
  } catch (error) {
    releaseMicrophone();
    throw error;
  }

  const chunks: Blob[] = [];
  let failed = false;
  let settle!: () => void;
  const stopped = new Promise<void>((resolve) => (settle = resolve));
  recorder.addEventListener("dataavailable", (event) => {
    if (event.data.size > 0) chunks.push(event.data);
  });
  recorder.addEventListener("error", () => {
    failed = true;
    releaseMicrophone();
    settle();
  });
  recorder.addEventListener("stop", () => {
    releaseMicrophone();
    settle();
  });
  try {
    recorder.start();
  } catch (error) {
    releaseMicrophone();
    throw error;
  }

  return {
    async stop(cancel = false) {
      if (recorder.state !== "inactive") recorder.stop();
      await stopped;
      if (cancel) return null;
      if (failed) throw new Error(voiceRecordingFailed);
      if (chunks.length === 0) return null;
      return voiceFile(chunks, recorder.mimeType, Date.now());
    },
  };
}
