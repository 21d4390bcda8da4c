// Placeholder for the navigation rail: the shell mounts it with its final props; the rail itself is
// built with the project tree. It already offers the collapse button, the way back to the Workbench in a
// window so narrow that the rail covers it.
import type { ReactNode } from "react";
import type { ResolvedTheme, ThemePreference } from "../../foundation/appearance/appearanceOptions";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { ConversationLifecycleState, ProjectListState } from "../../foundation/runtime";

export interface NavigationRailProps {
  projectListState: ProjectListState;
  isChoosingFolder: boolean;
  isLoadingConversations: boolean;
  conversationListState: ConversationLifecycleState;
  theme: ThemePreference;
  resolvedTheme: ResolvedTheme;
  showProjectTree: boolean;
  onOpenSettings(): void;
  onReload(): void;
  onToggleTheme(): void;
  onCollapse(): void;
  children?: ReactNode;
  onOpenProject(): Promise<void>;
  onProjectListStateChange(filter: ProjectListState): Promise<void>;
  onConversationListStateChange(filter: ConversationLifecycleState): Promise<void>;
}

export function NavigationRail({ showProjectTree, onOpenSettings, onCollapse, children }: NavigationRailProps) {
  const { t } = useI18n();
  return (
    <nav className="navigation-rail" data-placeholder="NavigationRail">
      <button type="button" className="rail-collapse" onClick={onCollapse}>
        {t("workspace.collapseSidebar")}
      </button>
      {showProjectTree && children}
      <button type="button" className="rail-settings" onClick={onOpenSettings}>
        {t("workspace.settings")}
      </button>
    </nav>
  );
}
