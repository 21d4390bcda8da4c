// Placeholder for the Workbench: the shell mounts it with its final props; it shows the open
// conversation's title and the sidebar and preview toggles, nothing of the transcript yet.
import type { MutableRefObject } from "react";
import type { ChatDensity } from "../../foundation/appearance/appearanceOptions";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { ConversationDetail, ImBinding, Project } from "../../foundation/runtime";
import type { ComposerProps } from "../composer/composerProps";

export interface WorkbenchProps {
  project: Project | null;
  detail: ConversationDetail | null;
  loading: boolean;
  chatDensity: ChatDensity;
  imBindings: readonly ImBinding[];
  hidden: boolean;
  sidebarCollapsed: boolean;
  previewOpen: boolean;
  previewMaximized: boolean;
  isRunning: boolean;
  activeRunId: string | null;
  decidingApprovalId: string | null;
  transcriptFollowRef: MutableRefObject<boolean>;
  onAttachmentsOpenChange(open: boolean): void;
  onToggleSidebar(): void;
  onTogglePreview(): void;
  onTogglePreviewMaximized(): void;
  composerProps: ComposerProps;
  // Supplied by the conversation handlers and the IM bindings cache once they exist.
  onImBindingsChanged?(conversationId: string): Promise<void>;
  onCreateConversation?(): void;
  onOpenProject?(): void;
  onPreviewImage?(attachmentId: string): void;
  onOpenReference?(reference: string): void;
  onDecideApproval?(approvalId: string, decision: "approve" | "reject"): Promise<void>;
}

export function Workbench({ detail, sidebarCollapsed, previewOpen, onToggleSidebar, onTogglePreview }: WorkbenchProps) {
  const { t } = useI18n();
  return (
    <section className="workbench" data-placeholder="Workbench">
      <header className="conversation-header">
        {sidebarCollapsed && (
          <button type="button" className="sidebar-expand-button" onClick={onToggleSidebar}>
            {t("chat.expandSidebar")}
          </button>
        )}
        <h1 className="conversation-title">{detail?.conversation.title ?? ""}</h1>
        <button type="button" className="preview-toggle" aria-pressed={previewOpen} onClick={onTogglePreview}>
          {t(previewOpen ? "chat.closePreview" : "chat.openPreview")}
        </button>
      </header>
    </section>
  );
}
