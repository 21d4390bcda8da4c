// Leads from a conversation's menu to its IM panel in the Workbench.
import type { Conversation, Project } from "../../foundation/runtime";

export function createImPanelOpener(
  closeMenu: () => void,
  selectConversation: (conversationId: string, project?: Project) => Promise<void>,
) {
  return async (conversation: Conversation, project: Project): Promise<void> => {
    closeMenu();
    await selectConversation(conversation.id, project);
    // The panel exists once the selection has been painted.
    requestAnimationFrame(() => {
      const panel = document.querySelector<HTMLElement>(`[data-im-bindings-panel="${CSS.escape(conversation.id)}"]`);
      panel?.scrollIntoView({ behavior: "smooth", block: "nearest" });
      panel?.focus({ preventScroll: true });
    });
  };
}
