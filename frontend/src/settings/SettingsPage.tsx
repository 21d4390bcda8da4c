// The full-window settings screen. The built-in sections keep their state here, so it survives switching
// sections and ends when the page closes; the other sections are pages that mount only while current.
// The page changes nothing in the workspace store: it reports through its callbacks.
import { useLayoutEffect, useRef, type ReactNode } from "react";
import type { Accent, ChatDensity, ResolvedTheme, ThemePreference } from "../foundation/appearance/appearanceOptions";
import { useI18n } from "../foundation/i18n/useI18n";
import type { WebCapabilityDefaults } from "../foundation/preferences/preferenceTable";
import type { ModelCapability, ModelCatalog, ModelProfile, Project } from "../foundation/runtime";
import { AgentsSettingsPage } from "./agents/AgentsSettingsPage";
import { AppearanceSection } from "./appearance/AppearanceSection";
import { ContextSettingsSection } from "./context/ContextSettingsSection";
import { useContextSettings } from "./context/useContextSettings";
import { EnvironmentSection } from "./environment/EnvironmentSection";
import { useEnvironmentSettings } from "./environment/useEnvironmentSettings";
import { useSectionNavigation } from "./frame/sectionVisit";
import { SettingsFeedbackToast } from "./frame/SettingsFeedbackToast";
import { SettingsNavigation } from "./frame/SettingsNavigation";
import { type SettingsSection, shownSection } from "./frame/settingsSections";
import { UnsavedEditsProvider, useUnsavedEditsFrame } from "./frame/unsavedEdits";
import { ImSettingsPage } from "./im/ImSettingsPage";
import { McpSettingsPage } from "./mcp/McpSettingsPage";
import {
  AudioTranscriptionSettingsPage,
  OcrSettingsPage,
  VideoUnderstandingSettingsPage,
} from "./mediaProfiles/MediaProfilesPage";
import { ModelsSection } from "./models/ModelsSection";
import { useModelProfileSettings } from "./models/useModelProfileSettings";
import { PermissionsSection } from "./permissions/PermissionsSection";
import { usePermissionSettings } from "./permissions/usePermissionSettings";
import { SchedulesSettingsPage } from "./schedules/page/SchedulesSettingsPage";
import { SkillsSettingsPage } from "./skills/SkillsSettingsPage";
import type { UpdateCheckResult } from "./updates/updateController";
import { UpdatesSettingsPage } from "./updates/UpdatesSettingsPage";
import { useWebSettings } from "./web/useWebSettings";
import { WebSettingsSection } from "./web/WebSettingsSection";
import "./frame/frame.css";

export interface SettingsPageProps {
  /** The section shown at mount ("models" when absent); later changes of the prop do not move the page. */
  initialSection?: SettingsSection;
  /** Every navigation choice, the current section included. */
  onSectionChange(section: SettingsSection): void;
  profiles: readonly ModelProfile[];
  catalogs: ReadonlyMap<string, ModelCatalog>;
  project: Project | null;
  theme: ThemePreference;
  resolvedTheme: ResolvedTheme;
  accent: Accent;
  chatDensity: ChatDensity;
  webCapabilityDefaults: Readonly<WebCapabilityDefaults>;
  startupUpdate: UpdateCheckResult | null;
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

export function SettingsPage(props: SettingsPageProps) {
  const { t } = useI18n();
  const { project, startupUpdate } = props;
  const { visit, select } = useSectionNavigation(props.initialSection, props.onSectionChange);
  const edits = useUnsavedEditsFrame();
  const context = useContextSettings(visit);
  const permissions = usePermissionSettings(visit, project, props.onPermissionSaved);
  const environment = useEnvironmentSettings(visit, edits.scope);
  const web = useWebSettings(visit);
  const models = useModelProfileSettings({ ...props, editsScope: edits.scope });

  const navigate = (section: SettingsSection) => {
    if (section === visit.section || edits.leave("section")) select(section);
  };
  const close = () => {
    if (edits.leave("page")) props.onClose();
  };
  const openConversation = (projectId: string, conversationId: string) => {
    if (edits.leave("page")) props.onOpenConversation(projectId, conversationId);
  };

  const content = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (content.current) content.current.scrollTop = 0;
  }, [visit.number]);

  const sections: Record<SettingsSection, () => ReactNode> = {
    models: () => <ModelsSection state={models} />,
    context: () => <ContextSettingsSection state={context} />,
    permissions: () => <PermissionsSection project={project} state={permissions} />,
    web: () => (
      <WebSettingsSection
        state={web}
        webCapabilityDefaults={props.webCapabilityDefaults}
        onWebCapabilityDefaultsChange={props.onWebCapabilityDefaultsChange}
      />
    ),
    im: () => <ImSettingsPage />,
    audio: () => <AudioTranscriptionSettingsPage />,
    video: () => <VideoUnderstandingSettingsPage />,
    ocr: () => <OcrSettingsPage />,
    environment: () => <EnvironmentSection state={environment} />,
    skills: () => <SkillsSettingsPage project={project} canManageGlobal />,
    agents: () => <AgentsSettingsPage project={project} canManageGlobal />,
    mcp: () => <McpSettingsPage project={project} canManageGlobal />,
    schedules: () => <SchedulesSettingsPage project={project} onOpenConversation={openConversation} />,
    appearance: () => (
      <AppearanceSection
        theme={props.theme}
        resolvedTheme={props.resolvedTheme}
        accent={props.accent}
        chatDensity={props.chatDensity}
        onThemeChange={props.onThemeChange}
        onAccentChange={props.onAccentChange}
        onChatDensityChange={props.onChatDensityChange}
      />
    ),
    updates: () => <UpdatesSettingsPage initialUpdate={startupUpdate} />,
  };

  return (
    <main className="shell settings-shell" data-theme={props.resolvedTheme} data-accent={props.accent}>
      <SettingsFeedbackToast />
      <SettingsNavigation
        current={visit.section}
        updateAvailable={startupUpdate?.available === true}
        onSelect={navigate}
        onClose={close}
      />
      <section className="settings-content" aria-label={t("settings.title")} ref={content}>
        <UnsavedEditsProvider scope={edits.scope}>{sections[shownSection(visit.section)]()}</UnsavedEditsProvider>
      </section>
    </main>
  );
}
