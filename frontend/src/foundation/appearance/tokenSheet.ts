import { accents, type Accent, type ResolvedTheme } from "./appearanceOptions.ts";
import { accentTokens, accentValue, baseAccent, layerTokens, rootTokens, themeTokens } from "./palette.ts";

function block(selector: string, declarations: Readonly<Record<string, string>>): string {
  const body = Object.entries(declarations)
    .map(([property, value]) => `  ${property}: ${value};`)
    .join("\n");
  return `${selector} {\n${body}\n}\n`;
}

function accentColours(theme: ResolvedTheme, accent: Accent): Record<string, string> {
  return Object.fromEntries(Object.keys(accentTokens[theme]).map((token) => [token, accentValue(theme, token, accent)]));
}

function themeBase(theme: ResolvedTheme): Record<string, string> {
  return { ...accentColours(theme, baseAccent), ...themeTokens[theme], "color-scheme": theme };
}

/** The token layer of the style sheet. The colours live on `.shell`, which both the workspace and the
 * settings screen carry. An accent rule is as specific as the light-theme rule and would paint its dark
 * colours over a light theme, so every accent also has a light rule naming both attributes. */
export function renderTokenSheet(): string {
  const otherAccents = accents.filter((accent) => accent !== baseAccent);
  return [
    "/* Generated from palette.ts by tokenSheet.ts; edit the tables there. */\n",
    block(":root", { ...rootTokens, ...layerTokens }),
    block(".shell", {
      ...themeBase("dark"),
      // The grid's column widths until the shell sets its own.
      "--sidebar-width": "280px",
      "--preview-width": "0px",
      color: "var(--text-strong)",
      background: "var(--canvas)",
    }),
    block('.shell[data-theme="light"]', themeBase("light")),
    ...otherAccents.map((accent) => block(`.shell[data-accent="${accent}"]`, accentColours("dark", accent))),
    ...otherAccents.map((accent) =>
      block(`.shell[data-theme="light"][data-accent="${accent}"]`, accentColours("light", accent)),
    ),
  ].join("\n");
}
