// A conversation read that gives up after five seconds, failing like a lost connection so callers retry.
import { RuntimeClient, type ConversationDetail } from "../../foundation/runtime";

export const conversationRefreshTimeoutMs = 5000;

export async function refreshConversationDetail(
  conversationId: string,
  client: Pick<RuntimeClient, "conversation"> = RuntimeClient,
): Promise<ConversationDetail> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), conversationRefreshTimeoutMs);
  try {
    return await client.conversation(conversationId, abort.signal);
  } catch (error) {
    if (abort.signal.aborted) throw new TypeError("Conversation synchronization timed out", { cause: error });
    throw error;
  } finally {
    clearTimeout(timer);
  }
}
