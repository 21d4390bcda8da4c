import { describe, expect, it } from "vitest";
import { createI18nValue } from "../../foundation/i18n/i18nContext";
import { ApiError } from "../../foundation/runtime";
import { maskedSecret } from "./maskedSecret";
import { runtimeErrorText } from "./runtimeErrorText";

describe("maskedSecret", () => {
  it.each<[number | undefined | null, number]>([
    [0, 8],
    [undefined, 8],
    [null, 8],
    [3, 3],
    [12, 12],
    [-2, 1],
  ])("shows a stored length of %s as %i stars", (length, stars) => {
    expect(maskedSecret(length)).toBe("*".repeat(stars));
  });
});

describe("runtimeErrorText", () => {
  const { t } = createI18nValue("en-US", "en-US", () => {});
  const zh = createI18nValue("zh-CN", "zh-CN", () => {}).t;

  it("explains the web view's text for an unreachable server, with the product name", () => {
    expect(runtimeErrorText(new TypeError("Failed to fetch"), t)).toBe(
      "Cannot reach the local Quillmere Runtime. Wait for it to finish starting, then try again.",
    );
    expect(runtimeErrorText(new TypeError("Failed to fetch"), zh)).toBe(zh("settings.runtimeUnavailable"));
  });

  it.each<[string, unknown, string]>([
    ["other letter case", new TypeError("failed to fetch"), "failed to fetch"],
    ["added text", new TypeError("Failed to fetch."), "Failed to fetch."],
    ["a runtime refusal", new ApiError("Model profile not found", null, 404), "Model profile not found"],
    ["a thrown text", "Failed to fetch!", "Failed to fetch!"],
  ])("leaves %s unchanged", (_, error, text) => {
    expect(runtimeErrorText(error, t)).toBe(text);
  });
});
