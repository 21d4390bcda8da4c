// Placeholder for the composer's tool menu: its final props and the attach control; the permission, agent,
// skill, MCP and web menus come with the composer tools.
import { Paperclip } from "lucide-react";
import type { RefObject } from "react";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { Project } from "../../foundation/runtime";
import type { ComposerSession, ComposerSessionUpdate } from "../composer/composerProps";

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

export function ComposerToolMenu({ archived, imageInputRef, attachmentUploadCount, attachmentLimitReached, onImageFiles }: ComposerToolMenuProps) {
  const { t } = useI18n();
  return (
    <div className="composer-tool-menu">
      <input
        ref={imageInputRef}
        className="composer-image-input"
        type="file"
        multiple
        accept={attachmentPickerAccept}
        hidden
        onChange={(event) => onImageFiles([...(event.target.files ?? [])])}
      />
      <button
        type="button"
        className="composer-tool-button"
        title={t("chat.attachFiles")}
        aria-label={t("chat.attachFiles")}
        disabled={archived || attachmentUploadCount > 0 || attachmentLimitReached}
        onClick={() => imageInputRef.current?.click()}
      >
        <Paperclip size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
