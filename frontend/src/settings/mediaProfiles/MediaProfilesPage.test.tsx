import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { type AudioTranscriptionProfile, RuntimeClient } from "../../foundation/runtime";
import { deferred } from "../../foundation/testing/deferred";
import { AudioTranscriptionSettingsPage } from "./MediaProfilesPage";
import { mediaProfileOf } from "./testMediaProfiles";

const audioProfile = (id: string, overrides: Partial<AudioTranscriptionProfile> = {}) =>
  mediaProfileOf(id, {
    name: id === "audio-siliconflow" ? "SiliconFlow SenseVoice" : "QwenCloud file transcription",
    api_key_configured: true,
    api_key_length: 6,
    ...overrides,
  }) as AudioTranscriptionProfile;

const keyInput = () => screen.getByLabelText("API key") as HTMLInputElement;

afterEach(() => vi.restoreAllMocks());

describe("the speech recognition page", () => {
  it("shows the empty text after a load without built-in profiles", async () => {
    vi.spyOn(RuntimeClient, "audioTranscriptionProfiles").mockResolvedValue([audioProfile("custom", { protocol: "auto" })]);
    render(<AudioTranscriptionSettingsPage />);
    expect(await screen.findByText("No built-in model configurations are available.")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows a failed load's message, never the empty text", async () => {
    vi.spyOn(RuntimeClient, "audioTranscriptionProfiles").mockRejectedValue(new TypeError("Failed to fetch"));
    render(<AudioTranscriptionSettingsPage />);
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to fetch");
    expect(screen.queryByText("No built-in model configurations are available.")).toBeNull();
  });

  it("drops a key read for one profile that is answered after another was selected", async () => {
    vi.spyOn(RuntimeClient, "audioTranscriptionProfiles").mockResolvedValue([
      audioProfile("audio-siliconflow"),
      audioProfile("audio-qianwen", { protocol: "qianwen_filetrans", api_key_length: 9 }),
    ]);
    const read = deferred<{ api_key: string }>();
    const apiKey = vi.spyOn(RuntimeClient, "audioTranscriptionProfileApiKey").mockReturnValue(read.promise);
    const save = vi.spyOn(RuntimeClient, "saveAudioTranscriptionProfile").mockImplementation(async (body) => audioProfile(body.id));
    render(<AudioTranscriptionSettingsPage />);
    await screen.findByRole("button", { name: /QwenCloud file transcription/ });
    await userEvent.click(screen.getByRole("button", { name: "Show API key" }));
    expect(apiKey).toHaveBeenCalledWith("audio-siliconflow");
    await userEvent.click(screen.getByRole("button", { name: /QwenCloud file transcription/ }));
    await act(async () => read.resolve({ api_key: "sk-siliconflow" }));
    expect(keyInput().value).toBe("*********");
    expect(keyInput()).toHaveAttribute("type", "password");
    await userEvent.click(screen.getByRole("button", { name: "Save configuration" }));
    expect(save).toHaveBeenCalledTimes(1);
    expect(save.mock.calls[0]![0]).toMatchObject({ id: "audio-qianwen" });
    expect(save.mock.calls[0]![0]).not.toHaveProperty("api_key");
  });

  it.each([
    ["untouched", async () => {}],
    [
      "emptied and left",
      async () => {
        await userEvent.click(keyInput());
        expect(keyInput().value).toBe("");
        await userEvent.tab();
      },
    ],
    ["revealed", async () => void (await userEvent.click(screen.getByRole("button", { name: "Show API key" })))],
  ])("sends no key when the field was %s", async (_, handle) => {
    vi.spyOn(RuntimeClient, "audioTranscriptionProfiles").mockResolvedValue([audioProfile("audio-siliconflow")]);
    vi.spyOn(RuntimeClient, "audioTranscriptionProfileApiKey").mockResolvedValue({ api_key: "sk-old" });
    const save = vi.spyOn(RuntimeClient, "saveAudioTranscriptionProfile").mockImplementation(async (body) => audioProfile(body.id));
    render(<AudioTranscriptionSettingsPage />);
    await screen.findByDisplayValue("******");
    await handle();
    await userEvent.click(screen.getByRole("button", { name: "Save configuration" }));
    expect(save).toHaveBeenCalledTimes(1);
    expect(save.mock.calls[0]![0]).not.toHaveProperty("api_key");
  });
});
