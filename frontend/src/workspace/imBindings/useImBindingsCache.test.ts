import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Conversation, ImBinding, ImBindingSnapshot, ImStatusEvent } from "../../foundation/runtime";
import type { ConversationListCache } from "../../foundation/workspace/workspaceState";
import { deferred } from "../../foundation/testing/deferred";
import { applySnapshots, useImBindingsCache, watchedIdKey, type ImBindingsCacheDeps } from "./useImBindingsCache";

const conversation = (id: string) => ({ id }) as Conversation;
const lists = (byProject: Record<string, { active?: string[]; archived?: string[] }>): ConversationListCache =>
  new Map(
    Object.entries(byProject).map(([projectId, states]) => [
      projectId,
      new Map(Object.entries(states).map(([state, ids]) => [state as Conversation["lifecycle_state"], ids.map(conversation)])),
    ]),
  );
const bindingNamed = (name: string) => ({ endpoint: { display_name: name } }) as unknown as ImBinding;
const snapshot = (conversationId: string, revision: number, names: string[]): ImBindingSnapshot => ({
  conversation_id: conversationId,
  revision,
  bindings: names.map(bindingNamed),
});
const namesOf = (map: ReadonlyMap<string, readonly ImBinding[]>, id: string) => map.get(id)?.map((item) => item.endpoint.display_name);

describe("watched id key", () => {
  it("is the same for the same ids in another order, repeated or under another filter", () => {
    const a = watchedIdKey(lists({ p1: { active: ["c2", "c1"] }, p2: { archived: ["c3"] } }));
    const b = watchedIdKey(lists({ p2: { active: ["c3", "c1"] }, p1: { archived: ["c1", "c2", "c3"] } }));
    expect(a).toBe(b);
    expect(watchedIdKey(lists({ p1: { active: ["c1", "c2"] } }))).not.toBe(a);
  });
});

describe("applying snapshots by revision", () => {
  it.each([
    ["a lower revision is skipped", 4, ["old"], ["current"]],
    ["an equal revision is applied again", 5, ["again"], ["again"]],
    ["a higher revision replaces", 6, ["newer"], ["newer"]],
  ])("%s", (_case, revision, names, expected) => {
    const revisions = new Map<string, number>();
    const first = applySnapshots(new Map(), revisions, [snapshot("c1", 5, ["current"])]);
    const next = applySnapshots(first, revisions, [snapshot("c1", revision, names)]);
    expect(namesOf(next, "c1")).toEqual(expected);
  });
});

function fakeDeps() {
  let listener: ((signal: ImStatusEvent | null) => void) | null = null;
  const answers: ReturnType<typeof deferred<ImBindingSnapshot[]>>[] = [];
  const deps: ImBindingsCacheDeps = {
    imBindingsMany: vi.fn(() => {
      const answer = deferred<ImBindingSnapshot[]>();
      answers.push(answer);
      return answer.promise;
    }),
    subscribeImEvents: vi.fn((next) => {
      listener = next;
      return () => {
        if (listener === next) listener = null;
      };
    }),
  };
  return { deps, answers, emit: (signal: ImStatusEvent | null) => act(() => listener?.(signal)) };
}

const event = (conversationId: string, revision: number, names: string[]) =>
  ({ conversation_id: conversationId, snapshot: snapshot(conversationId, revision, names) }) as ImStatusEvent;

describe("useImBindingsCache", () => {
  it("reads at start, drops a late answer for an older id list, and applies events whether listed or not", async () => {
    const { deps, answers, emit } = fakeDeps();
    const { result, rerender } = renderHook(({ cache }) => useImBindingsCache(cache, deps), {
      initialProps: { cache: lists({}) },
    });
    expect(deps.imBindingsMany).toHaveBeenLastCalledWith([]);
    rerender({ cache: lists({ p1: { active: ["c2", "c1"] } }) });
    expect(deps.imBindingsMany).toHaveBeenLastCalledWith(["c1", "c2"]);
    // The same ids again do not read again.
    rerender({ cache: lists({ p1: { active: ["c1", "c2"] } }) });
    expect(deps.imBindingsMany).toHaveBeenCalledTimes(2);
    await act(async () => answers[1]!.resolve([snapshot("c1", 1, ["Ops room"])]));
    await act(async () => answers[0]!.resolve([snapshot("c1", 9, ["stale"])]));
    expect(namesOf(result.current.imBindingsByConversation, "c1")).toEqual(["Ops room"]);
    emit(event("elsewhere", 0, ["Lee"]));
    expect(namesOf(result.current.imBindingsByConversation, "elsewhere")).toEqual(["Lee"]);
  });

  it("after a gap forgets the revisions and takes whatever the runtime answers", async () => {
    const { deps, answers, emit } = fakeDeps();
    const { result } = renderHook(() => useImBindingsCache(lists({ p1: { active: ["c1"] } }), deps));
    await act(async () => answers[0]!.resolve([snapshot("c1", 7, ["seven"])]));
    emit(event("c1", 3, ["three"]));
    expect(namesOf(result.current.imBindingsByConversation, "c1")).toEqual(["seven"]);
    emit(null);
    expect(deps.imBindingsMany).toHaveBeenLastCalledWith(["c1"]);
    await act(async () => answers[1]!.resolve([snapshot("c1", 2, ["two"])]));
    expect(namesOf(result.current.imBindingsByConversation, "c1")).toEqual(["two"]);
  });

  it("a failed load empties the cache but keeps the revisions", async () => {
    const { deps, answers, emit } = fakeDeps();
    const { result, rerender } = renderHook(({ cache }) => useImBindingsCache(cache, deps), {
      initialProps: { cache: lists({ p1: { active: ["c1"] } }) },
    });
    await act(async () => answers[0]!.resolve([snapshot("c1", 4, ["four"])]));
    rerender({ cache: lists({ p1: { active: ["c1", "c2"] } }) });
    await act(async () => answers[1]!.reject(new Error("down")));
    await waitFor(() => expect(result.current.imBindingsByConversation.size).toBe(0));
    emit(event("c1", 3, ["older"]));
    expect(result.current.imBindingsByConversation.has("c1")).toBe(false);
  });

  it("refreshImBindings passes a failure on", async () => {
    const { deps, answers } = fakeDeps();
    const { result } = renderHook(() => useImBindingsCache(lists({}), deps));
    const refresh = result.current.refreshImBindings(["c1"]);
    answers[1]!.reject(new Error("refused"));
    await expect(refresh).rejects.toThrow("refused");
  });
});
