// The left rail: the product's name, the project and chat filters, the open-folder button, the project
// tree and the footer buttons.
import { Archive, FolderOpen, FolderPlus, Monitor, Moon, PanelLeftClose, RotateCw, Settings, Sun, Trash2, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import type { ResolvedTheme, ThemePreference } from "../../foundation/appearance/appearanceOptions";
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import { useI18n } from "../../foundation/i18n/useI18n";
import { PRODUCT_CONFIG } from "../../foundation/productConfig";
import type { ConversationLifecycleState, ProjectListState } from "../../foundation/runtime";
import "./projectTree.css";

export interface NavigationRailProps {
  projectListState: ProjectListState;
  isChoosingFolder: boolean;
  isLoadingConversations: boolean;
  conversationListState: ConversationLifecycleState;
  theme: ThemePreference;
  resolvedTheme: ResolvedTheme;
  showProjectTree?: boolean;
  onOpenSettings(): void;
  onReload(): void;
  onToggleTheme(): void;
  onCollapse(): void;
  children?: ReactNode;
  onOpenProject(): Promise<void>;
  onProjectListStateChange(filter: ProjectListState): Promise<void>;
  onConversationListStateChange(filter: ConversationLifecycleState): Promise<void>;
}

const projectFilters: readonly { state: ProjectListState; icon: LucideIcon; label: TranslationKey }[] = [
  { state: "active", icon: FolderOpen, label: "workspace.showActiveProjects" },
  { state: "archived", icon: Archive, label: "workspace.showArchivedProjects" },
  { state: "removed", icon: Trash2, label: "workspace.showRemovedProjects" },
];

export function NavigationRail({
  projectListState,
  isChoosingFolder,
  isLoadingConversations,
  conversationListState,
  theme,
  resolvedTheme,
  showProjectTree = true,
  onOpenSettings,
  onReload,
  onToggleTheme,
  onCollapse,
  children,
  onOpenProject,
  onProjectListStateChange,
  onConversationListStateChange,
}: NavigationRailProps) {
  const { t } = useI18n();
  const displayName = PRODUCT_CONFIG.displayName || PRODUCT_CONFIG.productName;
  const activeChats = conversationListState === "active";
  const ThemeIcon = theme === "system" ? Monitor : resolvedTheme === "dark" ? Sun : Moon;
  const themeLabel = t("workspace.switchTheme", {
    theme: t(resolvedTheme === "dark" ? "workspace.lightTheme" : "workspace.darkTheme"),
  });
  return (
    <aside className="navigation-rail">
      <div className="brand">
        <span className="brand-name">{displayName}</span>
        <button
          type="button"
          className="sidebar-collapse-button icon-button"
          title={t("workspace.collapseSidebar")}
          aria-label={t("workspace.collapseSidebar")}
          onClick={onCollapse}
        >
          <PanelLeftClose size={16} aria-hidden="true" />
        </button>
      </div>
      <div className="rail-head">
        <div className="rail-tools" role="group" aria-label={t("workspace.projectState")}>
          {projectFilters.map(({ state, icon: Icon, label }) => (
            <button
              key={state}
              type="button"
              className={`rail-tool${projectListState === state ? " active" : ""}`}
              aria-pressed={projectListState === state}
              title={t(label)}
              aria-label={t(label)}
              onClick={() => void onProjectListStateChange(state)}
            >
              <Icon size={16} aria-hidden="true" />
            </button>
          ))}
          <button
            type="button"
            className="rail-tool rail-tool-open"
            title={t("workspace.openLocalFolder")}
            aria-label={t("workspace.openLocalFolder")}
            disabled={isChoosingFolder}
            aria-busy={isChoosingFolder || undefined}
            onClick={() => void onOpenProject()}
          >
            <FolderPlus size={16} aria-hidden="true" />
          </button>
        </div>
      </div>
      <div className="chat-navigation-head">
        <h2 className="chat-navigation-title">{t("workspace.projects")}</h2>
        <button
          type="button"
          role="switch"
          className={`conversation-state-filter${activeChats ? " active" : ""}`}
          aria-checked={activeChats}
          title={t("workspace.chatState")}
          aria-label={t("workspace.chatState")}
          disabled={isLoadingConversations}
          onClick={() => void onConversationListStateChange(activeChats ? "archived" : "active")}
        >
          <span className="conversation-state-filter-label">
            {t(activeChats ? "workspace.activeConversations" : "workspace.archivedConversations")}
          </span>
          <span className="conversation-state-switch" aria-hidden="true">
            <span className="conversation-state-switch-thumb qm-switch-thumb" />
          </span>
        </button>
      </div>
      <div className="rail-body">{showProjectTree && children}</div>
      <div className="rail-footer">
        <div className="rail-footer-actions">
          <button type="button" className="settings-button" onClick={onOpenSettings}>
            <Settings size={16} aria-hidden="true" />
            <span>{t("workspace.settings")}</span>
          </button>
          <button
            type="button"
            className="theme-toggle icon-button"
            aria-pressed={resolvedTheme === "light"}
            title={themeLabel}
            aria-label={themeLabel}
            onClick={onToggleTheme}
          >
            <ThemeIcon size={16} aria-hidden="true" />
          </button>
          <button type="button" className="reload-button icon-button" title={t("workspace.reloadApp")} aria-label={t("workspace.reloadApp")} onClick={onReload}>
            <RotateCw size={16} aria-hidden="true" />
          </button>
        </div>
      </div>
    </aside>
  );
}
