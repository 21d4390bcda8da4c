import { createI18nValue } from "../../foundation/i18n/i18nContext";
import { ApiError } from "../../foundation/runtime";
import { capabilityErrorText, capabilitySourceLabel, formatContextWindow, parseContextWindow } from "./capabilityText";

const { t } = createI18nValue("en-US", "en-US", () => {});

describe("formatContextWindow", () => {
  it.each<[number | null | undefined, string]>([
    [32768, "32768"],
    [1, "1"],
    [2 ** 53 - 1, "9007199254740991"],
    [null, ""],
    [undefined, ""],
    [0, ""],
    [-1, ""],
    [1.5, ""],
    [2 ** 53, ""],
    [Number.NaN, ""],
  ])("shows %s as %j", (value, text) => {
    expect(formatContextWindow(value)).toBe(text);
  });
});

describe("parseContextWindow", () => {
  it.each<[string, number | null]>([
    ["", null],
    ["   ", null],
    [" 4096 ", 4096],
    ["1", 1],
    ["9007199254740991", 2 ** 53 - 1],
  ])("reads %j as %s", (text, value) => {
    expect(parseContextWindow(text)).toBe(value);
  });

  it.each(["0", "-5", "2.5", "9007199254740992", "abc", "12k"])("refuses %j", (text) => {
    expect(parseContextWindow(text)).toBeUndefined();
  });
});

describe("the capability error text", () => {
  it.each<[string, unknown, string]>([
    ["a listed code with the model", new ApiError("not listed", "capability_model_not_listed", 409), "This endpoint does not list gpt-x."],
    [
      "the not-advertised code",
      new ApiError("nothing", "capability_not_advertised", 409),
      "This endpoint advertises no context window or vision support for gpt-x, so nothing can be restored.",
    ],
    ["an unknown code as the message", new ApiError("Provider said no", "capability_other", 409), "Provider said no"],
    ["an inherited member name as the message", new ApiError("Odd", "constructor", 409), "Odd"],
    ["a plain error's message", new TypeError("Failed to fetch"), "Failed to fetch"],
    ["a thrown text", "broken", "broken"],
  ])("gives %s", (_, error, text) => {
    expect(capabilityErrorText(error, "gpt-x", t)).toBe(text);
  });
});

describe("the capability source labels", () => {
  it.each<[string | undefined, string]>([
    ["provider", "Auto-detected"],
    ["manual", "Manual"],
    ["catalog", "Unknown"],
    ["constructor", "Unknown"],
    [undefined, "Unknown"],
  ])("labels %s as %s", (source, label) => {
    expect(capabilitySourceLabel(source, t)).toBe(label);
  });
});
