import { describe, expect, it } from "vitest";
import { clampBetween, clampShellLayout, keyboardDelta, minimumPaneWidths, movedSeparator } from "./paneFitting";

const layout = (sidebarWidth: number, previewWidth: number, sidebarCollapsed = false) => ({
  sidebarWidth,
  previewWidth,
  sidebarCollapsed,
});

describe("clampBetween", () => {
  it.each([
    [5, 10, 20, 10],
    [25, 10, 20, 20],
    [15, 10, 20, 15],
    // Crossed bounds: the lower one wins.
    [5, 30, 20, 30],
    [50, 30, 20, 30],
  ])("clampBetween(%d, %d, %d) is %d", (value, lower, upper, expected) => {
    expect(clampBetween(value, lower, upper)).toBe(expected);
  });
});

describe("minimumPaneWidths", () => {
  it.each([
    [1440, { sidebar: 288, workbench: 320, preview: 320 }],
    [1000, { sidebar: 220, workbench: 320, preview: 320 }],
    [2000, { sidebar: 400, workbench: 400, preview: 400 }],
    [1102, { sidebar: 220, workbench: 320, preview: 320 }],
    [1103, { sidebar: 221, workbench: 320, preview: 320 }],
  ])("at %d px", (width, expected) => {
    expect(minimumPaneWidths(width)).toEqual(expected);
  });
});

describe("clampShellLayout", () => {
  it.each([
    ["the default layout at 1440 shows a 288 px sidebar", layout(280, 420), 1440, true, layout(288, 420)],
    ["a 5000 px sidebar stops where workbench and preview minima begin", layout(5000, 420), 1440, true, layout(800, 320)],
    ["a 5000 px sidebar without a preview leaves the workbench its minimum", layout(5000, 420), 1440, false, layout(1120, 420)],
    ["a window narrower than the minima shows every pane at its minimum", layout(280, 420), 600, true, layout(220, 320)],
    ["a collapsed sidebar keeps its width and the preview takes its room", layout(300, 5000, true), 1440, true, layout(300, 1120, true)],
    ["a closed preview is only raised to its minimum", layout(280, 100), 1440, false, layout(288, 320)],
    ["a closed preview wider than the window keeps its width", layout(280, 3000), 1440, false, layout(288, 3000)],
  ])("%s", (_title, input, width, previewOpen, expected) => {
    expect(clampShellLayout(input, width, previewOpen)).toEqual(expected);
  });
});

describe("moving separators", () => {
  it.each([
    ["sidebar", 30, layout(310, 420)],
    ["preview", 30, layout(280, 390)],
    ["preview", -30, layout(280, 450)],
  ] as const)("the %s separator moved by %d", (separator, delta, expected) => {
    expect(movedSeparator(layout(280, 420), separator, delta)).toEqual(expected);
  });

  it.each([
    ["ArrowLeft", false, -16],
    ["ArrowRight", false, 16],
    ["ArrowRight", true, 40],
    ["ArrowLeft", true, -40],
    ["ArrowUp", false, null],
    ["Enter", true, null],
  ])("%s (shift %s) moves by %j", (key, shift, expected) => {
    expect(keyboardDelta(key, shift)).toBe(expected);
  });
});
