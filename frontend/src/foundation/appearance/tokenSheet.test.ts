import { describe, expect, it } from "vitest";
import { accents } from "./appearanceOptions";
import { accentTokens, rootTokens, themeTokens } from "./palette";
import { renderTokenSheet } from "./tokenSheet";

function parseBlocks(css: string): Map<string, Record<string, string>> {
  const blocks = new Map<string, Record<string, string>>();
  for (const [, selector, body] of css.matchAll(/([^{}]+)\{([^}]*)\}/g)) {
    const declarations = Object.fromEntries(
      [...body!.matchAll(/([-\w]+):\s*([^;]+);/g)].map(([, property, value]) => [property!, value!.trim()]),
    );
    blocks.set(selector!.replace(/\/\*.*?\*\//gs, "").trim(), declarations);
  }
  return blocks;
}

const blocks = parseBlocks(renderTokenSheet());
const accentNames = Object.keys(accentTokens.dark);
const themeNames = Object.keys(themeTokens.dark);
const colourTokens = (declarations: Record<string, string>) =>
  Object.keys(declarations).filter((name) => accentNames.includes(name) || themeNames.includes(name));

describe("the token sheet", () => {
  it("holds 21 accent tokens and 20 theme tokens per theme, the same names in both", () => {
    expect([accentNames.length, themeNames.length]).toEqual([21, 20]);
    expect(Object.keys(accentTokens.light)).toEqual(accentNames);
    expect(Object.keys(themeTokens.light)).toEqual(themeNames);
    for (const values of [...Object.values(accentTokens.dark), ...Object.values(accentTokens.light)]) {
      expect(values).toHaveLength(accents.length);
    }
  });

  it("puts the 25 theme-independent tokens on the root", () => {
    expect(Object.keys(rootTokens)).toHaveLength(25);
    expect(blocks.get(":root")).toMatchObject(rootTokens);
  });

  it.each([
    [".shell", "dark"],
    ['.shell[data-theme="light"]', "light"],
  ] as const)("gives %s all 41 colour tokens of the base palette and the %s colour scheme", (selector, theme) => {
    const declarations = blocks.get(selector)!;
    expect(colourTokens(declarations)).toHaveLength(41);
    expect(declarations["color-scheme"]).toBe(theme);
    expect(declarations["--accent"]).toBe(theme === "dark" ? "#b6e85b" : "#4b7724");
  });

  it.each(accents.filter((accent) => accent !== "green"))(
    "has a dark and a light block of exactly the accent tokens for %s",
    (accent) => {
      const dark = blocks.get(`.shell[data-accent="${accent}"]`)!;
      const light = blocks.get(`.shell[data-theme="light"][data-accent="${accent}"]`)!;
      expect(Object.keys(dark)).toEqual(accentNames);
      expect(Object.keys(light)).toEqual(accentNames);
      const index = accents.indexOf(accent);
      expect(dark["--accent"]).toBe(accentTokens.dark["--accent"]![index]);
      expect(light["--accent"]).toBe(accentTokens.light["--accent"]![index]);
    },
  );

  it("gives green no rules of its own and writes 376 colour declarations in all", () => {
    expect([...blocks.keys()].some((selector) => selector.includes('"green"'))).toBe(false);
    const total = [...blocks.values()].reduce((sum, declarations) => sum + colourTokens(declarations).length, 0);
    expect(total).toBe(376);
  });
});
