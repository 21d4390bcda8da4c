import { afterEach, describe, expect, it, vi } from "vitest";
import { browserLanguages, normalizeLocale, resolveLocale } from "./locales";

describe("normalizeLocale", () => {
  it.each([
    ["zh-CN", "zh-CN"],
    ["en-US", "en-US"],
    ["zh_TW", "zh-CN"],
    ["ZH-hk", "zh-CN"],
    ["en-GB", "en-US"],
    ["EN", "en-US"],
    ["fr-FR", null],
    ["", null],
    [undefined, null],
  ])("%s gives %s", (tag, expected) => {
    expect(normalizeLocale(tag)).toBe(expected);
  });
});

describe("resolveLocale", () => {
  it.each([
    ["zh-CN", ["en-US"], "zh-CN"],
    ["en-US", ["zh-CN"], "en-US"],
    ["system", ["fr-FR", "en-GB"], "en-US"],
    ["system", ["de", "fr"], "en-US"],
    ["system", ["zh_TW"], "zh-CN"],
    ["system", ["fr-CA", "zh-CN"], "zh-CN"],
    ["system", [], "en-US"],
  ] as const)("preference %s with languages %j gives %s", (preference, languages, expected) => {
    expect(resolveLocale(preference, languages)).toBe(expected);
  });
});

describe("browserLanguages", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("uses navigator.languages when it is not empty", () => {
    vi.stubGlobal("navigator", { languages: ["zh-CN", "en"], language: "fr" });
    expect(browserLanguages()).toEqual(["zh-CN", "en"]);
  });

  it("falls back to navigator.language when navigator.languages is empty", () => {
    vi.stubGlobal("navigator", { languages: [], language: "zh-TW" });
    expect(browserLanguages()).toEqual(["zh-TW"]);
  });
});
