// A microphone and a media recorder for view tests: the test decides what is supported, granted and captured.
import { vi } from "vitest";
import { deferred, type Deferred } from "../../../../foundation/testing/deferred";

export class FakeTrack {
  stopped = false;
  stop() {
    this.stopped = true;
  }
}

export interface FakeMedia {
  tracks: FakeTrack[];
  recorders: FakeRecorder[];
  /** Pending microphone requests, answered by the test. */
  requests: Deferred<void>[];
  /** Types the recorder says it supports. */
  supported: string[];
  /** The data each recorder hands over when it stops. */
  chunk: Blob;
  getUserMedia: ReturnType<typeof vi.fn>;
}

export class FakeRecorder extends EventTarget {
  static media: FakeMedia;
  static isTypeSupported = (type: string) => FakeRecorder.media.supported.includes(type);
  state: "inactive" | "recording" = "inactive";
  readonly mimeType: string;
  constructor(
    readonly stream: unknown,
    options?: { mimeType?: string },
  ) {
    super();
    this.mimeType = options?.mimeType ?? "";
    FakeRecorder.media.recorders.push(this);
  }
  start(timeslice?: number) {
    if (timeslice !== undefined) throw new Error("no time slice expected");
    this.state = "recording";
  }
  stop() {
    this.state = "inactive";
    queueMicrotask(() => {
      this.dispatchEvent(Object.assign(new Event("dataavailable"), { data: FakeRecorder.media.chunk }));
      this.dispatchEvent(new Event("stop"));
    });
  }
  fail() {
    this.state = "inactive";
    this.dispatchEvent(new Event("error"));
    this.dispatchEvent(new Event("stop"));
  }
}

/** Installs the fakes; `grant` false makes the page ask and wait for the test (`media.requests`). */
export function installFakeMedia({ supported = ["audio/webm;codecs=opus"], recorder = true } = {}): FakeMedia {
  const media: FakeMedia = {
    tracks: [],
    recorders: [],
    requests: [],
    supported,
    chunk: new Blob(["voice"], { type: "audio/webm" }),
    getUserMedia: vi.fn(async () => {
      const request = deferred<void>();
      media.requests.push(request);
      await request.promise;
      const track = new FakeTrack();
      media.tracks.push(track);
      return { getTracks: () => [track] };
    }),
  };
  FakeRecorder.media = media;
  vi.stubGlobal("navigator", { ...navigator, mediaDevices: { getUserMedia: media.getUserMedia } });
  if (recorder) vi.stubGlobal("MediaRecorder", FakeRecorder);
  else vi.stubGlobal("MediaRecorder", undefined);
  return media;
}
