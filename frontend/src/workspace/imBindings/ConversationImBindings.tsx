// Placeholder for the conversation's IM connections panel: its final props, nothing shown yet.
import type { ImBinding, Run } from "../../foundation/runtime";

export interface ConversationImBindingsProps {
  conversationId: string;
  canBind: boolean;
  bindings: readonly ImBinding[];
  run: Run | null;
  onBindingsChanged(conversationId: string): Promise<void>;
}

export function ConversationImBindings({ conversationId }: ConversationImBindingsProps) {
  return <section className="conversation-im-bindings" data-im-bindings-panel={conversationId} data-placeholder="ConversationImBindings" />;
}
