// Placeholder for the context usage ring: its final props; the estimate comes with the composer tools.

export interface ContextUsageIndicatorProps {
  conversationId: string;
  /** The composer's draft, untrimmed. */
  draft: string;
  conversationRevision: string;
  /** Profile id, model id and capability key joined by ":". */
  modelSelectionKey: string;
  canCompact: boolean;
  compacting: boolean;
  onCompact(): void;
}

export function ContextUsageIndicator(_props: ContextUsageIndicatorProps) {
  return null;
}
