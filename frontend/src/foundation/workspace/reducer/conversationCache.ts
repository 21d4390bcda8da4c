// Reading and rewriting the conversation list cache without touching the lists that stay the same.
import type { Conversation, ConversationLifecycleState } from "../../runtime";
import type { ConversationListCache, WorkspaceState } from "../workspaceState";

export function cachedList(
  cache: ConversationListCache,
  projectId: string | undefined,
  filter: ConversationLifecycleState,
): readonly Conversation[] | undefined {
  return projectId === undefined ? undefined : cache.get(projectId)?.get(filter);
}

export function withCachedList(
  cache: ConversationListCache,
  projectId: string,
  filter: ConversationLifecycleState,
  items: readonly Conversation[],
): ConversationListCache {
  const lists = new Map(cache.get(projectId) ?? []).set(filter, items);
  return new Map(cache).set(projectId, lists);
}

/** Applies `rewrite` to every cached list; a list it returns unchanged (same object) stays shared, and so
 * does the whole cache when no list changed. */
export function mapCachedLists(
  cache: ConversationListCache,
  rewrite: (list: readonly Conversation[], projectId: string, filter: ConversationLifecycleState) => readonly Conversation[],
): ConversationListCache {
  let changed = false;
  const next = new Map<string, ReadonlyMap<ConversationLifecycleState, readonly Conversation[]>>();
  for (const [projectId, lists] of cache) {
    let listsChanged = false;
    const nextLists = new Map<ConversationLifecycleState, readonly Conversation[]>();
    for (const [filter, list] of lists) {
      const rewritten = rewrite(list, projectId, filter);
      listsChanged ||= rewritten !== list;
      nextLists.set(filter, rewritten);
    }
    changed ||= listsChanged;
    next.set(projectId, listsChanged ? nextLists : lists);
  }
  return changed ? next : cache;
}

/** Replaces the entries with `id` through `update`; the same list when there is none. */
export function mapEntries(
  list: readonly Conversation[],
  id: string,
  update: (entry: Conversation) => Conversation,
): readonly Conversation[] {
  if (!list.some((entry) => entry.id === id)) return list;
  return list.map((entry) => (entry.id === id ? update(entry) : entry));
}

/** The open project's cached list for the current filter, which `conversations` mirrors. */
export function mirroredList(state: WorkspaceState, cache: ConversationListCache): readonly Conversation[] | undefined {
  return cachedList(cache, state.project?.id, state.conversationListState);
}
