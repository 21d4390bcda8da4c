import { describe, expect, it } from "vitest";
import { settingsSections, shownSection } from "./settingsSections";

describe("the settings sections", () => {
  it("are the fifteen sections in navigation order with their icons", () => {
    expect(settingsSections.map(({ id, icon }) => [id, icon.displayName])).toEqual([
      ["models", "Settings2"],
      ["context", "Gauge"],
      ["permissions", "ShieldCheck"],
      ["web", "Globe"],
      ["im", "MessageSquare"],
      ["audio", "Mic"],
      ["video", "Video"],
      ["ocr", "ScanText"],
      ["environment", "KeyRound"],
      ["skills", "Zap"],
      ["agents", "Bot"],
      ["mcp", "Grid2x2Plus"],
      ["schedules", "Clock"],
      ["appearance", "Palette"],
      ["updates", "Download"],
    ]);
  });

  it.each([
    ["mcp", "mcp"],
    ["updates", "updates"],
    ["account", "appearance"],
    ["", "appearance"],
    ["MODELS", "appearance"],
  ])("shows section %j as %s", (id, shown) => {
    expect(shownSection(id)).toBe(shown);
  });
});
