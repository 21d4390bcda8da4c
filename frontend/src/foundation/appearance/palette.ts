import { accents, type Accent, type ResolvedTheme } from "./appearanceOptions.ts";

/** The design tokens: everything the style sheet's colours, sizes and fonts are drawn from.
 * `tokenSheet.ts` turns these tables into the CSS rules; no view defines a token of its own. */

/** Theme-independent tokens on the document root. */
export const rootTokens: Readonly<Record<string, string>> = {
  "--font-sans":
    'Inter, "Microsoft YaHei UI", "Microsoft YaHei", "Noto Sans CJK SC", ui-sans-serif, system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif',
  "--font-mono": '"Cascadia Mono", Consolas, "Microsoft YaHei UI", "Noto Sans Mono CJK SC", ui-monospace, monospace',
  "--font-size-body": "15px",
  "--font-size-control": "14px",
  "--font-size-label": "14px",
  "--font-size-help": "13px",
  "--font-size-meta": "12px",
  "--font-size-code": "13px",
  "--font-size-page-title": "28px",
  "--control-height": "40px",
  "--control-height-compact": "32px",
  "--control-height-inline": "28px",
  "--icon-button-size": "32px",
  "--icon-button-size-compact": "28px",
  "--segmented-control-height": "38px",
  "--toggle-width": "28px",
  "--toggle-height": "16px",
  "--toggle-thumb-size": "12px",
  "--toggle-inset": "1px",
  "--radius-xs": "4px",
  "--radius-sm": "6px",
  "--radius-md": "8px",
  "--radius-lg": "12px",
  "--radius-xl": "16px",
  "--radius-pill": "999px",
};

/** Stacking layers, lowest first; every z-index in the sheet names one of these. */
export const layerTokens: Readonly<Record<string, string>> = {
  "--layer-pane-overlay": "5",
  "--layer-resizer": "10",
  "--layer-menu": "50",
  "--layer-modal": "100",
  "--layer-toast": "100",
  // Above dialogs: a dialog's own failure (a refused rename) must be readable and dismissible while it is open.
  "--layer-notice": "110",
  "--layer-startup": "200",
};

/** The accent whose colours are the base palette of `.shell`; it needs no rules of its own. */
export const baseAccent: Accent = "green";

/** Tokens that depend on theme and accent, one value per accent in the order of `accents`. */
export const accentTokens: Readonly<Record<ResolvedTheme, Readonly<Record<string, readonly string[]>>>> = {
  dark: {
    "--canvas": ["#0f0f10", "#111214", "#0b1413", "#111311", "#160d10", "#130f17", "#101719", "#141210"],
    "--surface-rail": ["#131315", "#14161a", "#0f1a19", "#151815", "#1c1015", "#17121c", "#151f22", "#191613"],
    "--surface-rail-alt": ["#171719", "#181b1f", "#141f1e", "#191c19", "#21141a", "#1c1622", "#1a2529", "#1e1a16"],
    "--surface": ["#1c1c1e", "#1a1d22", "#182322", "#1a1e1a", "#25181f", "#1e1726", "#202b30", "#211d18"],
    "--surface-control": ["#1e1e20", "#1c2025", "#1a2524", "#1c211b", "#271a21", "#201a28", "#222e33", "#231f19"],
    "--surface-elevated": ["#212124", "#1f2329", "#1e2a29", "#1f251e", "#2b1e26", "#231d2c", "#27343a", "#26221c"],
    "--surface-hover": ["#252527", "#20252b", "#1f2b2a", "#20251f", "#2c1f27", "#25202e", "#2a373d", "#28241e"],
    "--surface-hover-alt": ["#292b2e", "#242b32", "#243130", "#242924", "#32242e", "#2a2535", "#2a383e", "#2e2922"],
    "--surface-selected": ["#2f3135", "#293038", "#2c3d3b", "#2a3029", "#3e2d38", "#32283e", "#283b42", "#382e24"],
    "--surface-running": ["#1a1a1c", "#191d23", "#172221", "#1b201b", "#231620", "#1c1625", "#1d292e", "#1e1a15"],
    "--accent": ["#d1d5db", "#5b8de8", "#2dd4bf", "#b6e85b", "#fb7185", "#a78bfa", "#68a9ba", "#f59e0b"],
    "--accent-hover": ["#e5e7eb", "#6b9cf0", "#5eead4", "#c6f36c", "#fda4af", "#b89cfb", "#83bdca", "#fbbf24"],
    "--accent-muted": ["#9ca3af", "#6c88c4", "#0d9488", "#99b96c", "#e11d48", "#7c5dd4", "#357f94", "#c87d08"],
    "--accent-text": ["#111113", "#fff", "#031e1c", "#142011", "#ffe4e8", "#100826", "#07171d", "#0c0800"],
    "--positive": ["#6ee7b7", "#5cb87a", "#86efac", "#c8ed75", "#86efac", "#7dd4b8", "#86efac", "#86efac"],
    "--border-hover": ["#6b7280", "#4a78c8", "#0d9488", "#77934c", "#be123c", "#7c5dd4", "#357f94", "#c87d08"],
    "--border-selected": ["#374151", "#354870", "#174f4a", "#3c4938", "#5c1e35", "#3d2d60", "#254b57", "#5c3d0c"],
    "--text-link": ["#9ca3af", "#7aaff0", "#5eead4", "#c5d9a1", "#fda4af", "#b89cfb", "#83bdca", "#fbbf24"],
    "--text-link-hover": ["#d1d5db", "#a0c8ff", "#99f6e4", "#d8f78f", "#fecdd3", "#d0bfff", "#acd6df", "#fcd34d"],
    "--scroll-track": ["#131315", "#14161a", "#0f1a19", "#151815", "#1c1015", "#17121c", "#151f22", "#191613"],
    "--scroll-thumb": ["#4b5563", "#4a5568", "#2a4a47", "#596254", "#5c2d3e", "#4a3d5e", "#3c5c65", "#5c4e3a"],
  },
  light: {
    "--canvas": ["#fafafa", "#f4f6fa", "#f0fdfc", "#f5f7f4", "#fff1f2", "#f8f5fc", "#f2f6f7", "#faf8f4"],
    "--surface-rail": ["#f4f4f5", "#ebeef5", "#e6f9f7", "#eef2ed", "#ffe4e6", "#f1ecf8", "#e8eff1", "#f2ede5"],
    "--surface-rail-alt": ["#f7f7f8", "#f3f5fa", "#edfaf9", "#f5f7f3", "#ffeced", "#f6f3fc", "#edf3f4", "#f7f4ee"],
    "--surface": ["#fff", "#fff", "#fff", "#fff", "#fff", "#fff", "#fff", "#fff"],
    "--surface-control": ["#fff", "#fff", "#fff", "#fff", "#fff", "#fff", "#fff", "#fff"],
    "--surface-elevated": ["#f8f8f9", "#f6f8fc", "#f3fefe", "#f7faf6", "#fff5f5", "#f7f4ff", "#f7fafb", "#f8f4ec"],
    "--surface-hover": ["#ebebec", "#e5eaf3", "#d9f5f3", "#e8eee6", "#ffd7da", "#ebe3f5", "#e4eef1", "#ede6d8"],
    "--surface-hover-alt": ["#e4e4e6", "#dde4f0", "#cdf0ed", "#e3ebe0", "#ffccd0", "#e2d8f0", "#dce9ed", "#e7dece"],
    "--surface-selected": ["#dadadc", "#d3dcee", "#bbebe7", "#dce9d7", "#fbbcbf", "#d8ccea", "#d1e1e6", "#dfd4c0"],
    "--surface-running": ["#f3f3f4", "#ebf0fa", "#e0faf8", "#edf5e9", "#ffe0e2", "#f0ebfa", "#eaf2f4", "#f2eee5"],
    "--accent": ["#18181b", "#2d5fc4", "#0d9488", "#4b7724", "#e11d48", "#7c3aed", "#1d6f8a", "#b45309"],
    "--accent-hover": ["#09090b", "#2453b5", "#0b8278", "#3e641d", "#be123c", "#6d2de0", "#175d74", "#9c3d06"],
    "--accent-muted": ["#52525b", "#4a72c8", "#14b8a6", "#52752e", "#f43f5e", "#8b50e8", "#438ca1", "#c46010"],
    "--accent-text": ["#fafafa", "#fff", "#fff", "#fff", "#fff", "#fff", "#fff", "#fff"],
    "--positive": ["#117a38", "#17793d", "#177c3e", "#47751f", "#167339", "#16773b", "#177b3d", "#16773b"],
    "--border-hover": ["#71717a", "#4a78c8", "#14b8a6", "#77935e", "#f43f5e", "#8b50e8", "#438ca1", "#c46010"],
    "--border-selected": ["#a1a1aa", "#8aa4d8", "#5eead4", "#9fb59a", "#fda4af", "#c4aff8", "#9cc5d0", "#d4a07a"],
    "--text-link": ["#3f3f46", "#2d5fc4", "#0d9488", "#466f25", "#e11d48", "#7c3aed", "#1d6f8a", "#b45309"],
    "--text-link-hover": ["#09090b", "#1e4fa8", "#0a7a72", "#31591a", "#be123c", "#6d2de0", "#175d74", "#9c3d06"],
    "--scroll-track": ["#f0f0f2", "#ebeff5", "#e0faf8", "#edf1eb", "#ffe0e2", "#ede8f5", "#eaf2f4", "#ede8e0"],
    "--scroll-thumb": ["#a1a1aa", "#a0adc4", "#70b5b0", "#a7b1a5", "#f9a0a8", "#b4a4d4", "#9dbbc3", "#c4b4a0"],
  },};

/** Tokens that depend on the theme only; an accent never changes them. */
export const themeTokens: Readonly<Record<ResolvedTheme, Readonly<Record<string, string>>>> = {
  dark: {
    "--text-strong": "#f4f4f5",
    "--text": "#d4d4d8",
    "--text-secondary": "#b9b9c1",
    "--text-control": "#e4e4e7",
    "--text-muted": "#a2a2ab",
    "--text-subtle": "#9d9da6",
    "--border-subtle": "#262729",
    "--border": "#35373e",
    "--border-control": "#393c45",
    "--border-input": "#373a42",
    "--context-warning": "#e4b468",
    "--context-warning-surface": "#352d20",
    "--danger-surface": "#3a2822",
    "--danger-surface-strong": "#2f201d",
    "--danger-text": "#f1c1af",
    "--danger-border": "#6e5147",
    "--danger-accent": "#d18c78",
    "--danger-text-secondary": "#e0a896",
    "--overlay": "#00000094",
    "--shadow": "#00000087",
  },
  light: {
    "--text-strong": "#18181b",
    "--text": "#3f3f46",
    "--text-secondary": "#52525b",
    "--text-control": "#27272a",
    "--text-muted": "#565660",
    "--text-subtle": "#63636c",
    "--border-subtle": "#d4d4d8",
    "--border": "#c4c4c8",
    "--border-control": "#b4b4b8",
    "--border-input": "#bcbcc0",
    "--context-warning": "#9a5d08",
    "--context-warning-surface": "#fff3dd",
    "--danger-surface": "#fff4f0",
    "--danger-surface-strong": "#ffede7",
    "--danger-text": "#893727",
    "--danger-border": "#dda99d",
    "--danger-accent": "#bd614e",
    "--danger-text-secondary": "#9d4939",
    "--overlay": "#19221a57",
    "--shadow": "#131e1429",
  },};

export function accentValue(theme: ResolvedTheme, token: string, accent: Accent): string {
  return accentTokens[theme][token]![accents.indexOf(accent)]!;
}
