// Leads from a conversation's menu to its IM panel in the Workbench.
import type { Conversation, Project } from "../../foundation/runtime";

export function createImPanelOpener(
  closeMenu: () => void,
  selectConversation: (conversationId: string, project?: Project) => Promise<void>,
  openPanel: (conversationId: string) => void,
) {
  return async (conversation: Conversation, project: Project): Promise<void> => {
    closeMenu();
    await selectConversation(conversation.id, project);
    // The Workbench keeps the panel closed until asked; `openPanel` has it drawn before it returns.
    openPanel(conversation.id);
    requestAnimationFrame(() => {
      const panel = document.querySelector<HTMLElement>(`[data-im-bindings-panel="${CSS.escape(conversation.id)}"]`);
      panel?.scrollIntoView({ behavior: "smooth", block: "nearest" });
      panel?.focus({ preventScroll: true });
    });
  };
}
