/** The three settings that steer the look, with the values each may take. */

export const themePreferences = ["light", "dark", "system"] as const;
export type ThemePreference = (typeof themePreferences)[number];
export type ResolvedTheme = "light" | "dark";

/** In the order the appearance page offers them; "green" is the base palette. */
export const accents = ["mono", "neutral", "teal", "green", "rose", "purple", "coral", "warm"] as const;
export type Accent = (typeof accents)[number];

export const chatDensities = ["standard", "compact"] as const;
export type ChatDensity = (typeof chatDensities)[number];

export function isAccent(value: unknown): value is Accent {
  return (accents as readonly unknown[]).includes(value);
}
