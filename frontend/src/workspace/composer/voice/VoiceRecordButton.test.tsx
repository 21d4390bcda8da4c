import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { createI18nValue } from "../../../foundation/i18n/i18nContext";
import { RuntimeClient } from "../../../foundation/runtime";
import { deferred } from "../../../foundation/testing/deferred";
import { withProviders } from "../../../foundation/testing/renderWithProviders";
import { installFakeMedia, type FakeMedia } from "./testing/fakeMedia";
import { useVoiceTranscription } from "./useVoiceTranscription";
import { VoiceRecordButton, type VoiceRecordButtonProps } from "./VoiceRecordButton";

vi.mock("../../../foundation/runtime", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../../foundation/runtime")>()),
  RuntimeClient: { transcribeVoiceInput: vi.fn() },
}));

const client = vi.mocked(RuntimeClient);
let media: FakeMedia;
let handlers: {
  onFile: ReturnType<typeof vi.fn<(file: File) => Promise<void>>>;
  onError: ReturnType<typeof vi.fn<(text: string) => void>>;
  onBusyChange: ReturnType<typeof vi.fn<(busy: boolean) => void>>;
};

function renderButton(fields: Partial<VoiceRecordButtonProps> = {}) {
  return render(<VoiceRecordButton disabled={false} {...handlers} {...fields} />);
}

const button = () => screen.getByRole<HTMLButtonElement>("button");
const label = () => button().getAttribute("aria-label");
const press = () => act(async () => fireEvent.pointerDown(button(), { button: 0, pointerId: 1 }));
const release = () => act(async () => fireEvent.pointerUp(button(), { button: 0, pointerId: 1 }));
const grant = () => act(async () => media.requests.at(-1)!.resolve());
const settle = () => act(async () => {});

beforeEach(() => {
  vi.useFakeTimers();
  media = installFakeMedia();
  handlers = { onFile: vi.fn(async () => {}), onError: vi.fn(), onBusyChange: vi.fn() };
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("VoiceRecordButton", () => {
  it("records while held and hands the file over on release", async () => {
    renderButton();
    expect(label()).toBe("Hold to record");
    await press();
    expect(label()).toBe("Starting recording");
    expect(button().getAttribute("aria-busy")).toBe("true");
    await grant();
    expect(label()).toBe("Recording; release to transcribe");
    expect(button().getAttribute("aria-pressed")).toBe("true");
    expect(button().classList.contains("recording")).toBe(true);
    const file = deferred<void>();
    handlers.onFile.mockReturnValueOnce(file.promise);
    await release();
    expect(label()).toBe("Transcribing…");
    expect(button().disabled).toBe(true);
    expect(button().classList.contains("transcribing")).toBe(true);
    expect(screen.getByRole("status").textContent).toBe("Transcribing…");
    expect(handlers.onFile.mock.calls[0]![0]).toMatchObject({ type: "audio/webm;codecs=opus" });
    expect((handlers.onFile.mock.calls[0]![0] as File).name).toMatch(/^voice-\d+\.weba$/);
    await act(async () => file.resolve());
    expect(label()).toBe("Hold to record");
    expect(handlers.onBusyChange.mock.calls).toEqual([[true], [false]]);
    expect(media.tracks.every((track) => track.stopped)).toBe(true);
  });

  it("records nothing when released before the microphone answers", async () => {
    renderButton();
    await press();
    await release();
    await grant();
    await settle();
    expect(handlers.onFile).not.toHaveBeenCalled();
    expect(label()).toBe("Hold to record");
    expect(media.tracks[0]!.stopped).toBe(true);
    expect(handlers.onBusyChange.mock.calls).toEqual([[true], [false]]);
  });

  it("stops and transcribes at 60 s, and the later release does nothing more", async () => {
    renderButton();
    await press();
    await grant();
    await act(() => vi.advanceTimersByTimeAsync(59_999));
    expect(handlers.onFile).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(handlers.onFile).toHaveBeenCalledTimes(1);
    expect(label()).toBe("Hold to record");
    await release();
    expect(handlers.onFile).toHaveBeenCalledTimes(1);
    expect(media.recorders).toHaveLength(1);
    expect(media.tracks[0]!.stopped).toBe(true);
  });

  it.each([
    ["the document becoming hidden", () => {
      vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
      fireEvent(document, new Event("visibilitychange"));
    }],
    ["Escape", () => fireEvent.keyDown(document.body, { key: "Escape" })],
    ["a pointer cancel", () => fireEvent.pointerCancel(button(), { pointerId: 1 })],
    ["a lost capture before release", () => fireEvent.lostPointerCapture(button(), { pointerId: 1 })],
    ["the page going away", () => fireEvent(window, new Event("pagehide"))],
  ])("discards the recording on %s", async (_, cancel) => {
    renderButton();
    await press();
    await grant();
    await act(async () => cancel());
    await settle();
    await release();
    expect(handlers.onFile).not.toHaveBeenCalled();
    expect(handlers.onError).not.toHaveBeenCalled();
    expect(label()).toBe("Hold to record");
    expect(media.tracks[0]!.stopped).toBe(true);
  });

  it("discards the recording when it goes away", async () => {
    const view = renderButton();
    await press();
    await grant();
    view.unmount();
    await settle();
    expect(handlers.onFile).not.toHaveBeenCalled();
    expect(media.tracks[0]!.stopped).toBe(true);
  });

  it("starts with Space or Enter without auto-repeat, and ignores presses during a session", async () => {
    renderButton();
    await act(async () => fireEvent.keyDown(button(), { key: " " }));
    await act(async () => fireEvent.keyDown(button(), { key: " ", repeat: true }));
    await press();
    expect(media.getUserMedia).toHaveBeenCalledTimes(1);
    await grant();
    await act(async () => fireEvent.keyUp(button(), { key: " " }));
    await settle();
    expect(handlers.onFile).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["no MediaRecorder", () => vi.stubGlobal("MediaRecorder", undefined), "Recording is not supported in this environment."],
    ["a refused microphone", () => media.getUserMedia.mockRejectedValueOnce(new DOMException("denied", "NotAllowedError")), "Microphone access is unavailable. Check microphone permissions."],
  ])("reports %s", async (_, breakIt, text) => {
    breakIt();
    renderButton();
    await press();
    await settle();
    expect(handlers.onError).toHaveBeenCalledWith(text);
    expect(label()).toBe("Hold to record");
    expect(handlers.onBusyChange.mock.calls).toEqual([[true], [false]]);
  });

  it("reports a recorder failure", async () => {
    renderButton();
    await press();
    await grant();
    await act(async () => media.recorders[0]!.fail());
    await release();
    await settle();
    expect(handlers.onError).toHaveBeenCalledWith("Recording failed. Try again.");
    expect(handlers.onFile).not.toHaveBeenCalled();
    expect(media.tracks[0]!.stopped).toBe(true);
  });

  it("ignores presses while disabled", async () => {
    renderButton({ disabled: true });
    await press();
    expect(media.getUserMedia).not.toHaveBeenCalled();
  });
});

describe("useVoiceTranscription", () => {
  const locale = (name: "en-US" | "zh-CN") => withProviders({ i18n: createI18nValue(name, "system", () => {}) });
  const audio = new File(["voice"], "voice-1.weba", { type: "audio/webm" });

  it("drops a result that arrives after a conversation change", async () => {
    const answer = deferred<string>();
    client.transcribeVoiceInput.mockReturnValueOnce(answer.promise);
    const onText = vi.fn();
    const { result, rerender } = renderHook(({ id }) => useVoiceTranscription(id, onText, vi.fn()), { initialProps: { id: "c1" } });
    let done!: Promise<void>;
    act(() => {
      done = result.current.transcribe(audio);
    });
    expect(result.current.busy).toBe(true);
    expect(client.transcribeVoiceInput).toHaveBeenCalledWith("c1", audio);
    rerender({ id: "c2" });
    expect(result.current.busy).toBe(false);
    await act(async () => {
      answer.resolve("late words");
      await done;
    });
    expect(onText).not.toHaveBeenCalled();
    expect(result.current.busy).toBe(false);
  });

  it("hands the text over and covers the recording through onBusyChange", async () => {
    client.transcribeVoiceInput.mockResolvedValueOnce("hello there");
    const onText = vi.fn();
    const { result } = renderHook(() => useVoiceTranscription("c1", onText, vi.fn()));
    act(() => result.current.onBusyChange(true));
    expect(result.current.busy).toBe(true);
    await act(() => result.current.transcribe(audio));
    expect(onText).toHaveBeenCalledWith("hello there");
    expect(result.current.busy).toBe(false);
  });

  it.each([
    ["en-US", "Transcription failed. Try again."],
    ["zh-CN", "语音识别失败，请重试"],
  ] as const)("in %s a failure that is not an error object reads %s", async (name, text) => {
    client.transcribeVoiceInput.mockRejectedValueOnce("broken");
    const onError = vi.fn();
    const { result } = renderHook(() => useVoiceTranscription("c1", vi.fn(), onError), { wrapper: locale(name) });
    await act(() => result.current.transcribe(audio));
    expect(onError).toHaveBeenCalledWith(text);
  });

  it("passes the runtime's message on", async () => {
    client.transcribeVoiceInput.mockRejectedValueOnce(new Error("The recording exceeds the 100 MiB limit"));
    const onError = vi.fn();
    const { result } = renderHook(() => useVoiceTranscription("c1", vi.fn(), onError));
    await act(() => result.current.transcribe(audio));
    expect(onError).toHaveBeenCalledWith("The recording exceeds the 100 MiB limit");
  });
});
