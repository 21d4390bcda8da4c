import { FakeRecorder, installFakeMedia } from "./testing/fakeMedia";
import { startVoiceRecording, voiceFile } from "./voiceRecording";

afterEach(() => vi.unstubAllGlobals());

describe("the voice file", () => {
  it.each([
    ["audio/mp4", "voice-1700000000000.m4a", "audio/mp4"],
    ["audio/mp4;codecs=mp4a.40.2", "voice-1700000000000.m4a", "audio/mp4;codecs=mp4a.40.2"],
    ["audio/aac", "voice-1700000000000.aac", "audio/aac"],
    ["audio/webm;codecs=opus", "voice-1700000000000.weba", "audio/webm;codecs=opus"],
    ["", "voice-1700000000000.weba", "audio/webm"],
  ])("a recorder reporting %j gives %s typed %s", (reported, name, type) => {
    const file = voiceFile([new Blob(["x"])], reported, 1_700_000_000_000);
    expect([file.name, file.type]).toEqual([name, type]);
  });
});

describe("startVoiceRecording", () => {
  it.each([
    [["audio/webm;codecs=opus", "audio/mp4"], "audio/webm;codecs=opus"],
    [["audio/mp4", "audio/aac"], "audio/mp4"],
    [["audio/aac"], "audio/aac"],
    [[], ""],
  ])("with %j supported records as %j", async (supported, chosen) => {
    const media = installFakeMedia({ supported });
    const started = startVoiceRecording();
    media.requests[0]!.resolve();
    const recording = await started;
    expect(media.getUserMedia).toHaveBeenCalledWith({ audio: true, video: false });
    expect(media.recorders[0]!.mimeType).toBe(chosen);
    await recording.stop();
    expect(media.tracks[0]!.stopped).toBe(true);
  });

  it("fails with unsupported without a recorder, before asking for the microphone", async () => {
    const media = installFakeMedia({ recorder: false });
    await expect(startVoiceRecording()).rejects.toThrow("unsupported");
    expect(media.getUserMedia).not.toHaveBeenCalled();
  });

  it("stops the tracks when the recorder cannot be set up", async () => {
    const media = installFakeMedia();
    vi.stubGlobal(
      "MediaRecorder",
      Object.assign(
        function Broken() {
          throw new Error("NotSupportedError");
        },
        { isTypeSupported: () => false },
      ),
    );
    const started = startVoiceRecording();
    media.requests[0]!.resolve();
    await expect(started).rejects.toThrow("NotSupportedError");
    expect(media.tracks[0]!.stopped).toBe(true);
  });

  it("answers nothing when cancelled, nothing without data, and recording_failed after an error", async () => {
    const media = installFakeMedia();
    const open = async () => {
      const started = startVoiceRecording();
      media.requests.at(-1)!.resolve();
      return started;
    };
    const cancelled = await open();
    await expect(cancelled.stop(true)).resolves.toBeNull();

    media.chunk = new Blob([]);
    const silent = await open();
    await expect(silent.stop()).resolves.toBeNull();

    const failing = await open();
    media.recorders.at(-1)!.fail();
    await expect(failing.stop()).rejects.toThrow("recording_failed");
    expect(media.tracks.map((track) => track.stopped)).toEqual([true, true, true]);
    expect(FakeRecorder.media).toBe(media);
  });
});
