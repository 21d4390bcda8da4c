// Placeholder for the settings screen: the shell mounts it with its final props; the sections are built
// with the settings pages. It offers the way back to the workspace.
import type { Accent, ChatDensity, ResolvedTheme, ThemePreference } from "../foundation/appearance/appearanceOptions";
import { useI18n } from "../foundation/i18n/useI18n";
import type { WebCapabilityDefaults } from "../foundation/preferences/preferenceTable";
import type { ModelCapability, ModelCatalog, ModelProfile, Project } from "../foundation/runtime";

/** What the start-up update check found: an update that can be installed. */
export interface StartupUpdate {
  available: boolean;
  version: string | null;
  currentVersion: string | null;
  body: string | null;
}

export interface SettingsPageProps {
  initialSection: string;
  onSectionChange(section: string): void;
  profiles: readonly ModelProfile[];
  catalogs: ReadonlyMap<string, ModelCatalog>;
  project: Project | null;
  theme: ThemePreference;
  resolvedTheme: ResolvedTheme;
  accent: Accent;
  chatDensity: ChatDensity;
  webCapabilityDefaults: Readonly<WebCapabilityDefaults>;
  startupUpdate: StartupUpdate | null;
  onClose(): void;
  onThemeChange(theme: ThemePreference): void;
  onAccentChange(accent: Accent): void;
  onChatDensityChange(density: ChatDensity): void;
  onWebCapabilityDefaultsChange(value: WebCapabilityDefaults): void;
  onSaved(): Promise<void>;
  onModelCapabilitySaved(profileId: string, capability: ModelCapability): void;
  onPermissionSaved(): void;
  onOpenConversation(projectId: string, conversationId: string): void;
}

export function SettingsPage({ resolvedTheme, accent, onClose }: SettingsPageProps) {
  const { t } = useI18n();
  return (
    <main className="shell settings-shell" data-theme={resolvedTheme} data-accent={accent} data-placeholder="SettingsPage">
      <p className="eyebrow">{t("settings.title")}</p>
      <button type="button" onClick={onClose}>
        {t("settings.backToApp")}
      </button>
    </main>
  );
}
