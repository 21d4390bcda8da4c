// Stand-ins for the sections that are built as pages of their own, with the props the frame hands each,
// until the pages themselves are mounted. Each shows its section's title only.
import { useI18n } from "../../foundation/i18n/useI18n";
import type { Project } from "../../foundation/runtime";
import { settingsSections, type SettingsSection } from "./settingsSections";

/** Skills, agents and MCP servers: the open project's and (with `canManageGlobal`) the global ones. */
export interface ScopedSettingsPageProps {
  project: Project | null;
  canManageGlobal: boolean;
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

export const McpSettingsPage = (_: ScopedSettingsPageProps) => <Placeholder section="mcp" name="McpSettingsPage" />;
