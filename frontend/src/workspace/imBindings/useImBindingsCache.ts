// The IM bindings of every listed conversation, for the rows' markers and the open conversation's panel:
// read in one request whenever the set of listed conversations changes, and kept current by the IM stream.
import { useCallback, useEffect, useRef, useState } from "react";
import type { ConversationListCache } from "../../foundation/workspace/workspaceState";
import { RuntimeClient, subscribeImEvents, type ImBinding, type ImBindingSnapshot, type ImStatusEvent } from "../../foundation/runtime";

export type ImBindingsByConversation = ReadonlyMap<string, readonly ImBinding[]>;

export interface ImBindingsCacheDeps {
  imBindingsMany(conversationIds: string[]): Promise<ImBindingSnapshot[]>;
  subscribeImEvents(listener: (signal: ImStatusEvent | null) => void): () => void;
}

const defaultDeps: ImBindingsCacheDeps = {
  imBindingsMany: (ids) => RuntimeClient.imBindingsMany(ids),
  subscribeImEvents,
};

/** Every conversation id of every cached list, both filters, once each and sorted, as one text. */
export function watchedIdKey(lists: ConversationListCache): string {
  const ids = new Set<string>();
  for (const byState of lists.values()) for (const list of byState.values()) for (const item of list) ids.add(item.id);
  return JSON.stringify([...ids].sort());
}

/** Applies snapshots by revision: an older one is skipped, the same revision again replaces the entry. */
export function applySnapshots(
  bindings: ImBindingsByConversation,
  revisions: Map<string, number>,
  snapshots: readonly ImBindingSnapshot[],
): ImBindingsByConversation {
  let next: Map<string, readonly ImBinding[]> | null = null;
  for (const snapshot of snapshots) {
    if (snapshot.revision < (revisions.get(snapshot.conversation_id) ?? -1)) continue;
    revisions.set(snapshot.conversation_id, snapshot.revision);
    next ??= new Map(bindings);
    next.set(snapshot.conversation_id, snapshot.bindings);
  }
  return next ?? bindings;
}

export interface ImBindingsCache {
  imBindingsByConversation: ImBindingsByConversation;
  refreshImBindings(conversationIds: readonly string[]): Promise<void>;
}

export function useImBindingsCache(conversationLists: ConversationListCache, deps: ImBindingsCacheDeps = defaultDeps): ImBindingsCache {
  const [bindings, setBindings] = useState<ImBindingsByConversation>(() => new Map());
  const revisionsRef = useRef(new Map<string, number>());
  const depsRef = useRef(deps);
  depsRef.current = deps;
  const key = watchedIdKey(conversationLists);

  const apply = useCallback((snapshots: readonly ImBindingSnapshot[]) => {
    setBindings((current) => applySnapshots(current, revisionsRef.current, snapshots));
  }, []);

  const refreshImBindings = useCallback(
    async (conversationIds: readonly string[]) => apply(await depsRef.current.imBindingsMany([...conversationIds])),
    [apply],
  );

  useEffect(() => {
    const ids = JSON.parse(key) as string[];
    let current = true;
    depsRef.current.imBindingsMany(ids).then(
      (snapshots) => {
        if (current) apply(snapshots);
      },
      () => {
        // No markers rather than stale ones; the revisions stay so an older event cannot slip in later.
        if (current) setBindings(new Map());
      },
    );
    const unsubscribe = depsRef.current.subscribeImEvents((signal) => {
      if (signal === null) {
        // The stream skipped events: start over from what the runtime says now.
        revisionsRef.current.clear();
        refreshImBindings(ids).catch(() => {});
        return;
      }
      apply([signal.snapshot]);
    });
    return () => {
      current = false;
      unsubscribe();
    };
  }, [key, apply, refreshImBindings]);

  return { imBindingsByConversation: bindings, refreshImBindings };
}
