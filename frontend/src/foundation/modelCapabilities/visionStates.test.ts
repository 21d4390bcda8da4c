import { createI18nValue } from "../i18n/i18nContext";
import type { VisionState } from "../runtime";
import { isVisionSupported, visionStateIcons, visionStateOptionTitle, visionStates } from "./visionStates";

describe("the vision states", () => {
  it("come in menu order with the icon column matching the rows", () => {
    expect(visionStates.map((row) => row.state)).toEqual(["supported", "unsupported", "unknown"]);
    for (const row of visionStates) expect(visionStateIcons[row.state]).toBe(row.icon);
  });

  it.each([
    ["en-US", "unsupported", "Not supported: Send a text reference only; a loaded MCP vision tool handles the image."],
    ["en-US", "supported", "Supported: Send images to the model directly."],
    ["zh-CN", "supported", "支持：将图片直接发送给模型。"],
  ] as const)("in %s the option title of %s joins label and hint", (locale, state, expected) => {
    const { t } = createI18nValue(locale, "system", () => {});
    expect(visionStateOptionTitle(t, state)).toBe(expected);
  });

  it.each<[VisionState | null | undefined, boolean]>([
    ["supported", true],
    ["unsupported", false],
    ["unknown", false],
    [null, false],
    [undefined, false],
  ])("isVisionSupported(%s) is %s", (state, expected) => {
    expect(isVisionSupported(state)).toBe(expected);
  });
});
