// Asks the runtime how full the context would be with the current draft, once typing has paused.
import { useEffect, useState } from "react";
import { RuntimeClient, type ContextUsage } from "../../../foundation/runtime";

export const contextUsageQuietMs = 300;

export interface ContextUsageState {
  usage: ContextUsage | null;
  loading: boolean;
  failed: boolean;
}

export function useContextUsage(
  conversationId: string,
  draft: string,
  conversationRevision: string,
  modelSelectionKey: string,
): ContextUsageState {
  const [usage, setUsage] = useState<ContextUsage | null>(null);
  const [loading, setLoading] = useState(true);
  const [failed, setFailed] = useState(false);

  const [shownFor, setShownFor] = useState(conversationId);
  if (shownFor !== conversationId) {
    // Another conversation's figures would mislead until its own arrive.
    setShownFor(conversationId);
    setUsage(null);
    setFailed(false);
  }

  useEffect(() => {
    const controller = new AbortController();
    setLoading(true);
    const timer = setTimeout(() => {
      RuntimeClient.contextUsage(conversationId, draft, controller.signal).then(
        (reply) => {
          if (controller.signal.aborted) return;
          setUsage(reply ?? {});
          setFailed(false);
          setLoading(false);
        },
        () => {
          if (controller.signal.aborted) return;
          setFailed(true);
          setLoading(false);
        },
      );
    }, contextUsageQuietMs);
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
  }, [conversationId, draft, conversationRevision, modelSelectionKey]);

  return { usage, loading, failed };
}
