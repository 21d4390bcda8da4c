import type { Accent } from "../../foundation/appearance/appearanceOptions";
import type { TranslationKey } from "../../foundation/i18n/i18nContext";

/** The accents in display order, each with its own dot colour (the palettes come from the style sheet). */
export const accentSwatches: readonly { id: Accent; colour: string; name: TranslationKey; hint: TranslationKey }[] = [
  { id: "mono", colour: "#9ca3af", name: "settings.mono", hint: "settings.grayscaleDefault" },
  { id: "neutral", colour: "#5b8de8", name: "settings.neutral", hint: "settings.blue" },
  { id: "teal", colour: "#2dd4bf", name: "settings.teal", hint: "settings.cyan" },
  { id: "green", colour: "#b6e85b", name: "settings.green", hint: "settings.original" },
  { id: "rose", colour: "#fb7185", name: "settings.rose", hint: "settings.pink" },
  { id: "purple", colour: "#a78bfa", name: "settings.purple", hint: "settings.violet" },
  { id: "coral", colour: "#1d6f8a", name: "settings.coral", hint: "settings.blue" },
  { id: "warm", colour: "#f59e0b", name: "settings.warm", hint: "settings.amber" },
];
