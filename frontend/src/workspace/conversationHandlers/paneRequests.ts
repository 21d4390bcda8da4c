// Opening a message's attachment or reference: in the resource pane, with the system, or as the project's folder.
import type { Attachment } from "../../foundation/runtime";
import { workspaceKey } from "../../foundation/workspace/workspaceState";
import type { MessageReference } from "../transcript/messages/MessageView";
import { isProjectRootReference } from "../resourcePane/pathReferences/pathSegments";
import type { MessageImagePreview, PreviewOpenRequest } from "../resourcePane/paneRequests";
import { showError, type HandlerDeps } from "./handlerDeps";

export interface PaneRequestDeps extends Pick<HandlerDeps, "stateRef" | "dispatch" | "client"> {
  setMessageImagePreview(request: MessageImagePreview): void;
  setPreviewOpenRequest(request: PreviewOpenRequest): void;
  /** A fresh random id per request, by which the pane tells requests apart. */
  newRequestId(): string;
}

export function createPaneRequests(deps: PaneRequestDeps) {
  const { stateRef, dispatch, client } = deps;

  /** A request to the runtime to open something with the system; a failure becomes the notice. */
  async function openWithSystem(open: () => Promise<unknown>): Promise<void> {
    try {
      await open();
    } catch (error) {
      showError(dispatch, error);
    }
  }

  /** The open conversation and its workspace key, with the pane opened for it; none without both. */
  function openPaneForConversation(): { conversationId: string; key: string } | null {
    const { conversation, project, selectedConversationId } = stateRef.current;
    const key = workspaceKey(project?.id, selectedConversationId);
    if (!conversation || !key) return null;
    dispatch({ type: "SET_PREVIEW_OPEN", workspaceKey: key, value: true });
    return { conversationId: conversation.conversation.id, key };
  }

  async function previewAttachment(attachment: Attachment): Promise<void> {
    if (attachment.kind === "file") return openWithSystem(() => client.openAttachmentExternally(attachment.id));
    const open = openPaneForConversation();
    if (!open) return;
    deps.setMessageImagePreview({
      id: attachment.id,
      name: attachment.original_name,
      url: client.attachmentBlobUrl(attachment.id),
      requestId: deps.newRequestId(),
      conversationId: open.conversationId,
    });
  }

  async function openReference({ kind, value }: MessageReference): Promise<void> {
    const { conversation, project, selectedConversationId } = stateRef.current;
    if (!conversation || !project || !workspaceKey(project.id, selectedConversationId)) return;
    if (kind === "path" && isProjectRootReference(value, project.canonical_path)) {
      return openWithSystem(() => client.openProjectDirectory(project.id));
    }
    const open = openPaneForConversation();
    if (!open) return;
    const requestId = deps.newRequestId();
    deps.setPreviewOpenRequest(
      kind === "url"
        ? { kind: "web", url: value, requestId, conversationId: open.conversationId }
        : { kind: "path", path: value, requestId, conversationId: open.conversationId },
    );
  }

  return { previewAttachment, openReference };
}
