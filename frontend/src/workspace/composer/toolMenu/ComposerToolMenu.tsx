// The composer's row of tool selectors: permission, agents, skills, MCP servers, web capabilities, attach.
import { Paperclip } from "lucide-react";
import { useState, type RefObject } from "react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import type { Project } from "../../../foundation/runtime";
import type { ComposerSession, ComposerSessionUpdate } from "../composerProps";
import { AgentMenu } from "./AgentMenu";
import { McpMenu } from "./McpMenu";
import { PermissionMenu } from "./PermissionMenu";
import { SkillMenu } from "./SkillMenu";
import { usePermissionPolicy } from "./usePermissionPolicy";
import { WebCapabilityMenu } from "./WebCapabilityMenu";
import "./composerTools.css";

/** What the file picker offers; the intake judges every file again, whatever the picker let through. */
export const attachmentPickerAccept =
  "image/png,image/jpeg,image/webp,.txt,.md,.csv,.json,.html,.htm,.pdf,.docx,.xlsx,.pptx,.aac,.flac,.m4a,.mp3,.oga,.ogg,.opus,.wav,.weba,.avi,.mkv,.mov,.mp4,.mpeg,.mpg,.webm";

export interface ComposerToolMenuProps {
  conversationId: string;
  project: Project | null;
  archived: boolean;
  projectPolicyVersion: number;
  /** The composer's send counter. */
  submissionId: number;
  sessionState: ComposerSession;
  onSessionStateChange(update: ComposerSessionUpdate): void;
  /** The file picker, which the composer clears after each upload. */
  imageInputRef: RefObject<HTMLInputElement | null>;
  attachmentUploadCount: number;
  attachmentLimitReached: boolean;
  onImageFiles(files: File[]): void;
  onFocusDraft(): void;
}

type ToolMenuName = "permission" | "agent" | "skill" | "mcp" | "web";

export function ComposerToolMenu(props: ComposerToolMenuProps) {
  const { t } = useI18n();
  const { conversationId, project, archived, submissionId, sessionState, onSessionStateChange, imageInputRef } = props;
  const [openMenu, setOpenMenu] = useState<ToolMenuName | null>(null);

  const [shownFor, setShownFor] = useState({ conversationId, submissionId });
  if (shownFor.conversationId !== conversationId) {
    setShownFor({ conversationId, submissionId });
    setOpenMenu(null);
  } else if (shownFor.submissionId !== submissionId) {
    // A message was sent: the MCP choice it carried is done with.
    setShownFor({ conversationId, submissionId });
    if (openMenu === "mcp") setOpenMenu(null);
  }

  const permission = usePermissionPolicy(conversationId, props.projectPolicyVersion, openMenu === "permission");
  const projectId = project?.id ?? null;

  const menu = (name: ToolMenuName) => ({
    open: openMenu === name,
    onToggle: () => setOpenMenu((current) => (current === name ? null : name)),
    onClose: () => setOpenMenu((current) => (current === name ? null : current)),
  });

  return (
    <div className="composer-tool-menu">
      <PermissionMenu
        conversationId={conversationId}
        hasProject={project !== null}
        archived={archived}
        permission={permission}
        {...menu("permission")}
      />
      <AgentMenu
        conversationId={conversationId}
        projectId={projectId}
        archived={archived}
        sessionState={sessionState}
        onSessionStateChange={onSessionStateChange}
        {...menu("agent")}
      />
      <SkillMenu
        projectId={projectId}
        archived={archived}
        onSessionStateChange={onSessionStateChange}
        onFocusDraft={props.onFocusDraft}
        {...menu("skill")}
      />
      <McpMenu
        projectId={projectId}
        disabled={archived || !permission.policy || permission.loading || permission.saving}
        sessionState={sessionState}
        onSessionStateChange={onSessionStateChange}
        {...menu("mcp")}
      />
      <WebCapabilityMenu archived={archived} sessionState={sessionState} onSessionStateChange={onSessionStateChange} {...menu("web")} />
      <input
        ref={imageInputRef}
        className="composer-image-input"
        type="file"
        multiple
        accept={attachmentPickerAccept}
        hidden
        onChange={(event) => props.onImageFiles([...(event.target.files ?? [])])}
      />
      <button
        type="button"
        className="composer-tool-button"
        title={t("chat.attachFiles")}
        aria-label={t("chat.attachFiles")}
        disabled={archived || props.attachmentUploadCount > 0 || props.attachmentLimitReached}
        onClick={() => imageInputRef.current?.click()}
      >
        <Paperclip size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
