// The Workbench's header: where the user is, and the toggles of the sidebar, IM panel and preview.
import { Maximize2, MessagesSquare, Minimize2, PanelLeftOpen, PanelRightClose, PanelRightOpen, Paperclip } from "lucide-react";
import type { Ref } from "react";
import { IconButton } from "../../foundation/controls/IconButton";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { ConversationDetail, Project } from "../../foundation/runtime";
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

export function WorkbenchHeader(props: WorkbenchHeaderProps) {
  const { t } = useI18n();
  const { project, detail, imOpen, previewOpen, previewMaximized } = props;
  const imLabel = t(imOpen ? "chat.imCollapseBindings" : "chat.imExpandBindings");
  const maximizeLabel = t(previewMaximized ? "chat.restorePreviewSize" : "chat.maximizePreview");
  const previewLabel = t(previewOpen ? "chat.closePreview" : "chat.openPreview");
  // The title as stored, in every language: only the conversation list names the runtime's default title.
  const title = detail?.conversation.title ? shownTitle(detail.conversation.title) : t("chat.workspaceChats");
  return (
    <header className={`conversation-header qm-header-bar${props.sidebarCollapsed ? " sidebar-collapsed" : ""}`}>
      {props.sidebarCollapsed && (
        <IconButton className="icon-button sidebar-expand-button" label={t("chat.expandSidebar")} icon={PanelLeftOpen} size={18} onClick={props.onToggleSidebar} />
      )}
      <div className="conversation-title">
        <span className="eyebrow">{project?.display_name ?? t("chat.localWorkspace")}</span>
        <div className="conversation-title-row">
          <h1>{title}</h1>
          {detail && (
            <IconButton
              className={`icon-button conversation-im-toggle${props.hasBindings ? " has-bindings" : ""}`}
              aria-expanded={imOpen}
              label={imLabel}
              icon={MessagesSquare}
              onClick={props.onToggleIm}
            />
          )}
        </div>
      </div>
      <div className="header-actions">
        {detail && (
          <IconButton className="icon-button conversation-attachments-button" label={t("chat.conversationAttachments")} icon={Paperclip} size={18} onClick={props.onOpenAttachments} />
        )}
        {previewOpen && (
          <IconButton
            className="icon-button preview-maximize-toggle"
            aria-pressed={previewMaximized}
            label={maximizeLabel}
            icon={previewMaximized ? Minimize2 : Maximize2}
            size={18}
            onClick={props.onTogglePreviewMaximized}
          />
        )}
        <IconButton
          ref={props.previewToggleRef}
          className="icon-button preview-toggle"
          aria-pressed={previewOpen}
          label={previewLabel}
          icon={previewOpen ? PanelRightClose : PanelRightOpen}
          size={18}
          onClick={props.onTogglePreview}
        />
      </div>
    </header>
  );
}
