import { describe, expect, it, vi } from "vitest";
import { translate } from "../../foundation/i18n/translate";
import { conversation, detail } from "../../foundation/workspace/testing/workspaceFixtures";
import { storeOver } from "./testing/actionsHarness";
import { createCompaction } from "./useCompaction";

function setUp({ blocked = false, compacted = true } = {}) {
  const store = storeOver({ conversation: detail(conversation("c1")), selectedConversationId: "c1" });
  const client = {
    compactConversation: vi.fn(async () => ({ compacted })),
    conversation: vi.fn(async () => detail(conversation("c1", { title: "Compacted" }))),
  };
  const compacting: boolean[] = [];
  const refs = { selectedConversationIdRef: { current: "c1" as string | null }, shouldFollowTranscriptRef: { current: false } };
  const compact = createCompaction({
    ...store,
    client,
    t: (key, params) => translate("en-US", key, params),
    ...refs,
    blocked: () => blocked,
    setCompacting: (value) => compacting.push(value),
  });
  return { ...store, client, compacting, refs, compact };
}

describe("compactConversation", () => {
  it("does nothing while a run is active or the conversation is archived", async () => {
    const { client, compacting, compact } = setUp({ blocked: true });
    await compact();
    expect(client.compactConversation).not.toHaveBeenCalled();
    expect(compacting).toEqual([]);
  });

  it("says there is nothing to compact and reads nothing again", async () => {
    const { stateRef, client, compacting, compact } = setUp({ compacted: false });
    await compact();
    expect(stateRef.current.notice).toBe("Nothing to compact yet. More history is required.");
    expect(client.conversation).not.toHaveBeenCalled();
    expect(compacting).toEqual([true, false]);
  });

  it("follows the transcript and shows the compacted conversation while it is still selected", async () => {
    const { stateRef, refs, compact } = setUp();
    await compact();
    expect(refs.shouldFollowTranscriptRef.current).toBe(true);
    expect(stateRef.current.conversation?.conversation.title).toBe("Compacted");

    const again = setUp();
    again.client.conversation.mockImplementationOnce(async () => {
      again.refs.selectedConversationIdRef.current = "c2";
      return detail(conversation("c1", { title: "Late" }));
    });
    await again.compact();
    expect(again.stateRef.current.conversation?.conversation.title).toBe("Chat c1");
  });

  it("shows a failure as the notice", async () => {
    const { stateRef, client, compacting, compact } = setUp();
    client.compactConversation.mockRejectedValueOnce(new Error("Conversation not found"));
    await compact();
    expect(stateRef.current.notice).toBe("Conversation not found");
    expect(compacting).toEqual([true, false]);
  });
});
