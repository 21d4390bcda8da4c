import { afterEach, describe, expect, it, vi } from "vitest";
import type { ConversationDetail } from "../../foundation/runtime";
import { lastConversationKey } from "../../foundation/preferences/preferenceTable";
import { conversation, detail, project, stateWith } from "../../foundation/workspace/testing/workspaceFixtures";
import { workspaceReducer } from "../../foundation/workspace/workspaceReducer";
import { createConversationSelection } from "./conversationSelection";
import { abandonSelection } from "./selectionRefs";

/** One selection function over a real reducer, with conversation reads that the test answers. */
function setUp() {
  const stateRef = { current: stateWith({ project: project("p1"), conversations: [conversation("c1"), conversation("c2")] }) };
  const reads = new Map<string, { resolve(value: ConversationDetail): void; reject(reason: unknown): void }>();
  const client = {
    conversation: vi.fn(
      (id: string) =>
        new Promise<ConversationDetail>((resolve, reject) => {
          reads.set(id, { resolve, reject });
        }),
    ),
  };
  const refs = { selectedConversationIdRef: { current: null as string | null }, selectionRequestIdRef: { current: 0 } };
  const select = createConversationSelection({
    stateRef,
    dispatch: (action) => (stateRef.current = workspaceReducer(stateRef.current, action)),
    client,
    actions: { activateProject: vi.fn(async () => {}) },
    shouldFollowTranscriptRef: { current: false },
    pendingConversationResultsRef: { current: new Map() },
    ensureRunWatched: () => {},
    ...refs,
  });
  const answer = async (id: string, title = `Loaded ${id}`) => reads.get(id)!.resolve(detail(conversation(id, { title })));
  return { stateRef, refs, select, answer, reads };
}

afterEach(() => localStorage.clear());

describe("the conversation selection", () => {
  it.each([
    ["the newer answers first", ["c2", "c1"]],
    ["the older answers first", ["c1", "c2"]],
  ])("applies only the newest of two selections when %s", async (_title, order) => {
    const { stateRef, select, answer } = setUp();
    const first = select("c1");
    const second = select("c2");
    for (const id of order) await answer(id);
    await Promise.all([first, second]);
    expect(stateRef.current.selectedConversationId).toBe("c2");
    expect(stateRef.current.conversation?.conversation.title).toBe("Loaded c2");
    expect(stateRef.current.isLoadingConversation).toBe(false);
    expect(JSON.parse(localStorage.getItem(lastConversationKey)!)).toEqual({ projectId: "p1", conversationId: "c2" });
  });

  it("applies nothing of a selection that the sync abandoned", async () => {
    const { stateRef, refs, select, answer } = setUp();
    const pending = select("c1");
    abandonSelection(refs);
    await answer("c1");
    await pending;
    expect(stateRef.current.conversation).toBeNull();
  });

  it("restores the previous selection on a failure unless a newer one began", async () => {
    const { stateRef, select, answer, reads } = setUp();
    await Promise.all([select("c1"), answer("c1")]);
    const failing = select("c2");
    reads.get("c2")!.reject(new Error("Conversation not found"));
    await failing;
    expect(stateRef.current.selectedConversationId).toBe("c1");
    expect(stateRef.current.notice).toBe("Conversation not found");

    const overtaken = select("c2");
    const newest = select("c1");
    reads.get("c2")!.reject(new Error("gone"));
    await overtaken;
    expect(stateRef.current.selectedConversationId).toBe("c1");
    expect(stateRef.current.isLoadingConversation).toBe(true);
    await answer("c1", "Fresh c1");
    await newest;
    expect(stateRef.current.conversation?.conversation.title).toBe("Fresh c1");
  });
});
