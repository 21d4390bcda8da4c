import { describe, expect, it } from "vitest";
import { parseThreshold, thresholdText } from "./useContextSettings";

describe("the compaction threshold", () => {
  it.each([
    [0.857, "86"],
    [0.85, "85"],
    [0.5, "50"],
    [0.014, "1"],
  ])("shows the stored fraction %s as %j", (fraction, text) => {
    expect(thresholdText(fraction)).toBe(text);
  });

  it.each<[string, number | null]>([
    ["86", 0.86],
    [" 50 ", 0.5],
    ["1", 0.01],
    ["99.5", 0.995],
    ["", null],
    ["   ", null],
    ["0", null],
    ["-5", null],
    ["100", null],
    ["abc", null],
    ["Infinity", null],
  ])("stores the field text %j as %s", (text, fraction) => {
    expect(parseThreshold(text)).toBe(fraction);
  });
});
