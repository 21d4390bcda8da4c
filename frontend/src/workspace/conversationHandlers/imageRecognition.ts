// Asking the agent to describe an image of the open project, as a message of the open conversation.
import type { Attachment } from "../../foundation/runtime";
import { showError, showNotice, type HandlerDeps } from "./handlerDeps";

export const recognizeImagePrompt = "Recognize this image. Describe its content and relevant visible text.";

export function createImageRecognition({ stateRef, dispatch, client, runController, derived, t }: HandlerDeps) {
  /** Refused with a notice, and nothing sent, without an open active conversation whose model takes images.
   * The composer's draft and tool choices are left alone. */
  return async function recognizeImage(path: string): Promise<void> {
    const { conversation: detail, project } = stateRef.current;
    if (!detail || !project) {
      showNotice(dispatch, t("chat.openChatBeforeImage"));
      return;
    }
    if (detail.conversation.lifecycle_state !== "active") {
      showNotice(dispatch, t("chat.restoreBeforeImage"));
      return;
    }
    if (!derived().visionSupported) {
      showNotice(dispatch, t("chat.enableVisualBeforeImage"));
      return;
    }
    const conversationId = detail.conversation.id;
    let attachment: Attachment | null = null;
    try {
      attachment = await client.snapshotProjectImageAttachment(conversationId, project.id, path);
      await runController.send(recognizeImagePrompt, [], [attachment]);
    } catch (error) {
      // Nothing is left pending in the conversation.
      if (attachment) await client.deleteImageAttachment(conversationId, attachment.id).catch(() => {});
      showError(dispatch, error);
    }
  };
}
