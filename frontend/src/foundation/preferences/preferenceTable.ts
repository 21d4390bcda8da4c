import { accents, isAccent, type Accent, type ChatDensity, type ThemePreference } from "../appearance/appearanceOptions";
import { isLocalePreference, type LocalePreference } from "../i18n/locales";
import { PRODUCT_CONFIG } from "../productConfig";
import { defaultShellLayout, type ShellLayout } from "./shellLayout";

export interface WebCapabilityDefaults {
  webSearchEnabled: boolean;
  webResearchEnabled: boolean;
}

export interface LastConversation {
  projectId: string;
  conversationId: string;
}

/** The last download progress that the shell reported; `total` is null while the size is unknown. */
export interface StoredUpdateProgress {
  downloaded: number;
  total: number | null;
}

/** One stored preference: where it lives, what it falls back to and how its text is read and written. */
export interface PreferenceDeclaration<T> {
  key: string;
  /** Read only while `key` is absent; never written. */
  legacyKey?: string;
  defaultValue: T;
  /** What a read gives when the storage itself fails; `defaultValue` when not set. */
  failureValue?: T;
  /** Turns the stored text (null when nothing is stored) into a value. May throw on malformed JSON,
   * which gives `defaultValue`; it never repairs what is stored. */
  parse(stored: string | null): T;
  /** The text to store; null removes the entry, for values that are kept as an absent key. */
  serialize(value: T): string | null;
}

function declare<T>(declaration: PreferenceDeclaration<T>): PreferenceDeclaration<T> {
  return declaration;
}

export const defaultWebCapabilities: Readonly<WebCapabilityDefaults> = Object.freeze({
  webSearchEnabled: true,
  webResearchEnabled: false,
});

export const lastConversationKey = `${PRODUCT_CONFIG.slug}.lastConversation.v1:desktop`;

function parseJsonObject(stored: string | null): Record<string, unknown> | null {
  if (!stored) return null;
  const value: unknown = JSON.parse(stored);
  return typeof value === "object" && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

function finiteNumberOr(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

const { storage: keys, migration } = PRODUCT_CONFIG;

/** Every preference the page keeps in local storage. JSON values are written compactly with their
 * fields in the order of their type. */
export const preferenceTable = {
  theme: declare<ThemePreference>({
    key: keys.theme,
    legacyKey: migration.legacyTheme,
    defaultValue: "dark",
    parse: (stored) => (stored === "light" || stored === "system" ? stored : "dark"),
    serialize: (value) => value,
  }),
  accent: declare<Accent>({
    key: keys.accent,
    legacyKey: migration.legacyAccent,
    defaultValue: accents[0],
    failureValue: "neutral",
    parse: (stored) => (isAccent(stored) ? stored : accents[0]),
    serialize: (value) => value,
  }),
  chatDensity: declare<ChatDensity>({
    key: keys.chatDensity,
    defaultValue: "standard",
    parse: (stored) => (stored === "compact" ? "compact" : "standard"),
    serialize: (value) => value,
  }),
  webCapabilityDefaults: declare<Readonly<WebCapabilityDefaults>>({
    key: keys.webCapabilityDefaults,
    defaultValue: defaultWebCapabilities,
    parse: (stored) => {
      const object = parseJsonObject(stored);
      if (!object) return defaultWebCapabilities;
      const { webSearchEnabled, webResearchEnabled } = object;
      return {
        webSearchEnabled:
          typeof webSearchEnabled === "boolean" ? webSearchEnabled : defaultWebCapabilities.webSearchEnabled,
        webResearchEnabled:
          typeof webResearchEnabled === "boolean" ? webResearchEnabled : defaultWebCapabilities.webResearchEnabled,
      };
    },
    serialize: ({ webSearchEnabled, webResearchEnabled }) => JSON.stringify({ webSearchEnabled, webResearchEnabled }),
  }),
  shellLayout: declare<Readonly<ShellLayout>>({
    key: keys.layout,
    legacyKey: migration.legacyLayout,
    defaultValue: defaultShellLayout,
    parse: (stored) => {
      if (!stored) return defaultShellLayout;
      const value: unknown = JSON.parse(stored);
      if (value === null) return defaultShellLayout;
      // Any other JSON value is read field by field, so a malformed entry keeps the defaults.
      const fields = Object(value) as Record<string, unknown>;
      return {
        sidebarWidth: finiteNumberOr(fields.sidebarWidth, defaultShellLayout.sidebarWidth),
        previewWidth: finiteNumberOr(fields.previewWidth, defaultShellLayout.previewWidth),
        sidebarCollapsed: Boolean(fields.sidebarCollapsed),
      };
    },
    serialize: ({ sidebarWidth, previewWidth, sidebarCollapsed }) =>
      JSON.stringify({ sidebarWidth, previewWidth, sidebarCollapsed }),
  }),
  locale: declare<LocalePreference>({
    key: keys.locale,
    legacyKey: migration.legacyLocale,
    defaultValue: "system",
    parse: (stored) => (isLocalePreference(stored) ? stored : "system"),
    serialize: (value) => value,
  }),
  lastConversation: declare<LastConversation | null>({
    key: lastConversationKey,
    defaultValue: null,
    parse: (stored) => {
      const object = parseJsonObject(stored);
      if (!object) return null;
      const { projectId, conversationId } = object;
      return typeof projectId === "string" && typeof conversationId === "string"
        ? { projectId, conversationId }
        : null;
    },
    serialize: (value) =>
      value ? JSON.stringify({ projectId: value.projectId, conversationId: value.conversationId }) : "null",
  }),
  // The configuration's legacy keys of the installing flag and the progress are never read.
  updateUrl: declare<string>({
    key: keys.updateUrl,
    legacyKey: migration.legacyUpdateUrl,
    defaultValue: PRODUCT_CONFIG.update.defaultUrl,
    parse: (stored) => stored?.trim() || PRODUCT_CONFIG.update.defaultUrl,
    serialize: (value) => value.trim(),
  }),
  updateInstalling: declare<boolean>({
    key: keys.updateInstalling,
    defaultValue: false,
    parse: (stored) => stored === "1",
    serialize: (value) => (value ? "1" : null),
  }),
  updateProgress: declare<StoredUpdateProgress | null>({
    key: keys.updateProgress,
    defaultValue: null,
    parse: (stored) => {
      const object = parseJsonObject(stored);
      if (!object) return null;
      const { downloaded, total } = object;
      return typeof downloaded === "number" && (total === null || typeof total === "number") ? { downloaded, total } : null;
    },
    serialize: (value) => (value ? JSON.stringify({ downloaded: value.downloaded, total: value.total }) : null),
  }),
};

export type PreferenceName = keyof typeof preferenceTable;
export type PreferenceValue<N extends PreferenceName> =
  (typeof preferenceTable)[N] extends PreferenceDeclaration<infer T> ? T : never;
export type StoredPreferences = { [N in PreferenceName]: PreferenceValue<N> };
