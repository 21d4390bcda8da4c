import { accents } from "./appearanceOptions";
import { accentValue, themeTokens } from "./palette";

/** The contrast ratio of two "#rrggbb" or "#rgb" colours, as the accessibility guidelines define it. */
function contrast(first: string, second: string): number {
  const luminance = (colour: string) => {
    const hex = colour.length === 4 ? [...colour.slice(1)].map((digit) => digit + digit).join("") : colour.slice(1);
    const [red, green, blue] = [0, 2, 4].map((at) => {
      const channel = parseInt(hex.slice(at, at + 2), 16) / 255;
      return channel <= 0.03928 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * red! + 0.7152 * green! + 0.0722 * blue!;
  };
  const [lighter, darker] = [luminance(first), luminance(second)].sort((a, b) => b - a);
  return (lighter! + 0.05) / (darker! + 0.05);
}

const textTokens = ["--text-strong", "--text", "--text-secondary", "--text-control", "--text-muted", "--text-subtle", "--danger-text", "--danger-text-secondary"];
const surfaces = ["--canvas", "--surface-rail", "--surface-rail-alt", "--surface", "--surface-control", "--surface-elevated", "--surface-hover"];

describe("the palette", () => {
  it.each(["dark", "light"] as const)("gives every text tone at least 4.5:1 on every surface in %s, for every accent", (theme) => {
    const failing = textTokens.flatMap((text) =>
      surfaces.flatMap((surface) =>
        accents
          .map((accent) => ({ text, surface, accent, ratio: contrast(themeTokens[theme][text]!, accentValue(theme, surface, accent)) }))
          .filter(({ ratio }) => ratio < 4.5)
          .map(({ ratio, ...where }) => `${where.text} on ${where.surface} (${where.accent}): ${ratio.toFixed(2)}`),
      ),
    );
    expect(failing).toEqual([]);
  });

  it.each(["dark", "light"] as const)("gives the positive tone, a text colour too, at least 4.5:1 on every surface in %s, for every accent", (theme) => {
    const failing = surfaces.flatMap((surface) =>
      accents
        .map((accent) => ({ surface, accent, ratio: contrast(accentValue(theme, "--positive", accent), accentValue(theme, surface, accent)) }))
        .filter(({ ratio }) => ratio < 4.5)
        .map(({ ratio, ...where }) => `--positive on ${where.surface} (${where.accent}): ${ratio.toFixed(2)}`),
    );
    expect(failing).toEqual([]);
  });

  // Rows show their names and meta lines on these in the neutral tones; the subtlest one is kept off them.
  it.each(["dark", "light"] as const)("gives every row tone at least 4.5:1 on selected and hovered rows in %s, for every accent", (theme) => {
    const failing = ["--text-strong", "--text", "--text-secondary", "--text-control", "--text-muted"]
      .flatMap((text) =>
        ["--surface-selected", "--surface-hover-alt"].flatMap((surface) =>
          accents
            .map((accent) => ({ text, surface, accent, ratio: contrast(themeTokens[theme][text]!, accentValue(theme, surface, accent)) }))
            .filter(({ ratio }) => ratio < 4.5)
            .map(({ ratio, ...where }) => `${where.text} on ${where.surface} (${where.accent}): ${ratio.toFixed(2)}`),
        ),
      );
    expect(failing).toEqual([]);
  });

  it("measures contrast as the guidelines do", () => {
    expect(contrast("#000", "#fff")).toBe(21);
    expect(contrast("#fff", "#fff")).toBe(1);
    expect(contrast("#767676", "#ffffff")).toBeCloseTo(4.54, 2);
  });
});
