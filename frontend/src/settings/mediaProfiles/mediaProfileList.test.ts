import { type AnyMediaProfile, audioKind, isBuiltinAudioProfile, ocrKind, videoKind } from "./mediaKinds";
import { formOf, listAfterActivation, listAfterSave, mediaSaveBody } from "./mediaProfileList";
import { mediaProfileOf } from "./testMediaProfiles";

const profile = mediaProfileOf;

describe("the built-in audio profiles", () => {
  it.each<[string, AnyMediaProfile, boolean]>([
    ["a built-in id", profile("audio-qianwen", { protocol: undefined, model: "x", base_url: "" }), true],
    ["another id with the SiliconFlow preset and a trailing slash", profile("mine", { base_url: " https://api.siliconflow.cn/v1// " }), true],
    ["the same with the protocol auto", profile("mine", { base_url: "https://api.siliconflow.cn/v1/", protocol: "auto" }), false],
    ["the same without a protocol", profile("mine", { protocol: undefined }), false],
    [
      "another id with the QwenCloud preset",
      profile("mine", { protocol: "qianwen_filetrans", model: "qwen-audio-3.1-asr-flash-filetrans", base_url: "https://dashscope.aliyuncs.com/api/v1" }),
      true,
    ],
    ["another model", profile("mine", { model: "whisper-1" }), false],
  ])("%s: %s", (_, entry, listed) => {
    expect(isBuiltinAudioProfile(entry)).toBe(listed);
  });

  it.each([
    [videoKind, "video-qianwen-omni", true],
    [videoKind, "video-other", false],
    [ocrKind, "ocr-qwen-35", true],
    [ocrKind, "ocr-other", false],
  ])("%# lists %s: %s", (kind, id, listed) => {
    expect(kind.isBuiltin(profile(id))).toBe(listed);
  });
});

describe("the console pages", () => {
  it.each([
    ["openai_compatible", "/account/ak"],
    ["qianwen_filetrans", "/home/api-keys"],
    ["auto", "/account/ak"],
    [undefined, "/account/ak"],
  ] as const)("audio protocol %s opens the key page %s", (protocol, path) => {
    expect(new URL(audioKind.consolePage(profile("a", { protocol }))).pathname).toBe(path);
  });

  it("video and OCR open QwenCloud's key page", () => {
    expect(new URL(videoKind.consolePage(profile("v"))).pathname).toBe("/home/api-keys");
    expect(ocrKind.consolePage(profile("o"))).toBe(videoKind.consolePage(profile("v")));
  });
});

describe("the save body", () => {
  it("sends the fields in order, the protocol auto when absent, and a key only when typed", () => {
    const form = formOf(profile("audio-siliconflow", { protocol: undefined, language: "zh", is_active: true }));
    const body = mediaSaveBody(audioKind, form, "sk-new");
    expect(Object.keys(body)).toEqual(["id", "name", "base_url", "model", "api_key_env", "language", "protocol", "is_active", "api_key"]);
    expect(body).toMatchObject({ protocol: "auto", language: "zh", is_active: true, api_key: "sk-new" });
    expect(mediaSaveBody(audioKind, form, undefined)).not.toHaveProperty("api_key");
    expect(mediaSaveBody(audioKind, form, "")).not.toHaveProperty("api_key");
  });

  it("leaves out language and protocol for video and OCR", () => {
    expect(Object.keys(mediaSaveBody(ocrKind, formOf(profile("ocr-qwen-35")), undefined))).toEqual([
      "id",
      "name",
      "base_url",
      "model",
      "api_key_env",
      "is_active",
    ]);
  });
});

describe("the list after a write", () => {
  const list = [profile("a", { is_active: true }), profile("b"), profile("c")];
  const active = (entries: AnyMediaProfile[]) => entries.filter((entry) => entry.is_active).map((entry) => entry.id);

  it("activating one marks all others inactive", () => {
    expect(active(listAfterActivation(list, profile("b", { is_active: true })))).toEqual(["b"]);
  });

  it.each([
    ["an active profile leaves exactly that one active", profile("c", { is_active: true, name: "Saved" }), ["c"]],
    ["an inactive profile leaves the others as they were", profile("c", { name: "Saved" }), ["a"]],
  ])("saving %s", (_, saved, expected) => {
    const next = listAfterSave(audioKind, list, saved);
    expect(active(next)).toEqual(expected);
    expect(next.find((entry) => entry.id === "c")?.name).toBe("Saved");
  });

  it.each([
    [audioKind, ["a", "b", "c"]],
    [ocrKind, ["a", "b", "c", "new"]],
  ])("a saved profile the list lacks is appended by OCR only (%#)", (kind, ids) => {
    expect(listAfterSave(kind, list, profile("new")).map((entry) => entry.id)).toEqual(ids);
  });
});
