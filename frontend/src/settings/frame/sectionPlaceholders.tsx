// Stand-ins for the sections that are built as pages of their own, with the props the frame hands each,
// until the pages themselves are mounted. Each shows its section's title only.
import { useI18n } from "../../foundation/i18n/useI18n";
import type { Project } from "../../foundation/runtime";
import type { StartupUpdate } from "../SettingsPage";
import { WebCapabilityDefaultsGroup, type WebCapabilityDefaultsGroupProps } from "../appearance/WebCapabilityDefaultsGroup";
import { settingsSections, type SettingsSection } from "./settingsSections";

/** Skills, agents and MCP servers: the open project's and (with `canManageGlobal`) the global ones. */
export interface ScopedSettingsPageProps {
  project: Project | null;
  canManageGlobal: boolean;
}

export interface UpdatesSettingsPageProps {
  initialUpdate: StartupUpdate | null;
}

function Placeholder({ section, name, children }: { section: SettingsSection; name: string; children?: React.ReactNode }) {
  const { t } = useI18n();
  const label = settingsSections.find((entry) => entry.id === section)!.label;
  return (
    <section className="settings-page" data-placeholder={name}>
      <header className="settings-page-header">
        <h1>{t(label)}</h1>
      </header>
      {children}
    </section>
  );
}

export const ModelsSettingsPlaceholder = () => <Placeholder section="models" name="ModelsSettings" />;

/** The web section until it is built; it already holds the web capability defaults. */
export const WebSettingsPlaceholder = (props: WebCapabilityDefaultsGroupProps) => (
  <Placeholder section="web" name="WebSettings">
    <WebCapabilityDefaultsGroup {...props} />
  </Placeholder>
);

export const ImSettingsPage = () => <Placeholder section="im" name="ImSettingsPage" />;
export const AudioTranscriptionSettingsPage = () => <Placeholder section="audio" name="AudioTranscriptionSettingsPage" />;
export const VideoUnderstandingSettingsPage = () => <Placeholder section="video" name="VideoUnderstandingSettingsPage" />;
export const OcrSettingsPage = () => <Placeholder section="ocr" name="OcrSettingsPage" />;
export const SkillsSettingsPage = (_: ScopedSettingsPageProps) => <Placeholder section="skills" name="SkillsSettingsPage" />;
export const AgentsSettingsPage = (_: ScopedSettingsPageProps) => <Placeholder section="agents" name="AgentsSettingsPage" />;
export { McpSettingsPage } from "../mcp/McpSettingsPage";
export const UpdatesSettingsPage = (_: UpdatesSettingsPageProps) => <Placeholder section="updates" name="UpdatesSettingsPage" />;
