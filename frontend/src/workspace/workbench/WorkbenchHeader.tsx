// The Workbench's header: where the user is, and the toggles of the sidebar, IM panel and preview.
import { Maximize2, MessagesSquare, Minimize2, PanelLeftOpen, PanelRightClose, PanelRightOpen, Paperclip } from "lucide-react";
import type { Ref } from "react";
import { defaultLocale, type Locale } from "../../foundation/i18n/locales";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { ConversationDetail, Project } from "../../foundation/runtime";
import { shownConversationTitle } from "../projectTree/ConversationRow";
import { shownTitle } from "../textShaping/textShaping";

export interface WorkbenchHeaderProps {
  project: Project | null;
  detail: ConversationDetail | null;
  hasBindings: boolean;
  imOpen: boolean;
  sidebarCollapsed: boolean;
  previewOpen: boolean;
  previewMaximized: boolean;
  onToggleIm(): void;
  onOpenAttachments(): void;
  onToggleSidebar(): void;
  onTogglePreview(): void;
  onTogglePreviewMaximized(): void;
  previewToggleRef?: Ref<HTMLButtonElement>;
}

/** The heading is the conversation's own title; only in another language than English does the runtime's
 * default title read as the conversation list shows it, so that it is not left in English. */
export function headingTitle(title: string, locale: Locale, defaultTitle: string): string {
  return locale === defaultLocale ? shownTitle(title) : shownConversationTitle(title, defaultTitle);
}

export function WorkbenchHeader(props: WorkbenchHeaderProps) {
  const { t, locale } = useI18n();
  const { project, detail, imOpen, previewOpen, previewMaximized } = props;
  const imLabel = t(imOpen ? "chat.imCollapseBindings" : "chat.imExpandBindings");
  const maximizeLabel = t(previewMaximized ? "chat.restorePreviewSize" : "chat.maximizePreview");
  const previewLabel = t(previewOpen ? "chat.closePreview" : "chat.openPreview");
  const title = detail?.conversation.title ? headingTitle(detail.conversation.title, locale, t("workspace.defaultChatTitle")) : t("chat.workspaceChats");
  return (
    <header className={`conversation-header qm-header-bar${props.sidebarCollapsed ? " sidebar-collapsed" : ""}`}>
      {props.sidebarCollapsed && (
        <button type="button" className="icon-button qm-icon-button sidebar-expand-button" aria-label={t("chat.expandSidebar")} title={t("chat.expandSidebar")} onClick={props.onToggleSidebar}>
          <PanelLeftOpen aria-hidden="true" size={18} />
        </button>
      )}
      <div className="conversation-title">
        <span className="eyebrow">{project?.display_name ?? t("chat.localWorkspace")}</span>
        <div className="conversation-title-row">
          <h1>{title}</h1>
          {detail && (
            <button
              type="button"
              className={`icon-button qm-icon-button conversation-im-toggle${props.hasBindings ? " has-bindings" : ""}`}
              aria-expanded={imOpen}
              aria-label={imLabel}
              title={imLabel}
              onClick={props.onToggleIm}
            >
              <MessagesSquare aria-hidden="true" size={16} />
            </button>
          )}
        </div>
      </div>
      <div className="header-actions">
        {detail && (
          <button
            type="button"
            className="icon-button qm-icon-button conversation-attachments-button"
            aria-label={t("chat.conversationAttachments")}
            title={t("chat.conversationAttachments")}
            onClick={props.onOpenAttachments}
          >
            <Paperclip aria-hidden="true" size={18} />
          </button>
        )}
        {previewOpen && (
          <button
            type="button"
            className="icon-button qm-icon-button preview-maximize-toggle"
            aria-pressed={previewMaximized}
            aria-label={maximizeLabel}
            title={maximizeLabel}
            onClick={props.onTogglePreviewMaximized}
          >
            {previewMaximized ? <Minimize2 aria-hidden="true" size={18} /> : <Maximize2 aria-hidden="true" size={18} />}
          </button>
        )}
        <button ref={props.previewToggleRef} type="button" className="icon-button qm-icon-button preview-toggle" aria-pressed={previewOpen} aria-label={previewLabel} title={previewLabel} onClick={props.onTogglePreview}>
          {previewOpen ? <PanelRightClose aria-hidden="true" size={18} /> : <PanelRightOpen aria-hidden="true" size={18} />}
        </button>
      </div>
    </header>
  );
}
