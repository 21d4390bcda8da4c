import { conversation, detail } from "../../foundation/workspace/testing/workspaceFixtures";
import type { ConversationDetail } from "../../foundation/runtime";
import { refreshConversationDetail } from "./refreshConversationDetail";

/** A conversation read that settles only when told to, or fails when its signal fires. */
function heldRead() {
  let settle: { resolve(value: ConversationDetail): void; reject(error: unknown): void } | null = null;
  const client = {
    conversation: vi.fn(
      (_id: string, signal?: AbortSignal) =>
        new Promise<ConversationDetail>((resolve, reject) => {
          settle = { resolve, reject };
          signal?.addEventListener("abort", () => reject(new DOMException("The operation was aborted.", "AbortError")));
        }),
    ),
  };
  return { client, settle: () => settle! };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("refreshConversationDetail", () => {
  it("answers the read and clears its timer", async () => {
    const { client, settle } = heldRead();
    const read = refreshConversationDetail("c1", client);
    const loaded = detail(conversation("c1"));
    settle().resolve(loaded);
    await expect(read).resolves.toBe(loaded);
    expect(client.conversation).toHaveBeenCalledWith("c1", expect.any(AbortSignal));
    expect(vi.getTimerCount()).toBe(0);
  });

  it("fails with a TypeError after 5000 ms, not before", async () => {
    const { client } = heldRead();
    const read = refreshConversationDetail("c1", client);
    const outcome = vi.fn();
    read.then(outcome, outcome);
    await vi.advanceTimersByTimeAsync(4999);
    expect(outcome).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await expect(read).rejects.toEqual(new TypeError("Conversation synchronization timed out"));
  });

  it("passes other failures on unchanged and clears its timer", async () => {
    const { client, settle } = heldRead();
    const read = refreshConversationDetail("c1", client);
    const failure = new Error("Conversation not found");
    settle().reject(failure);
    await expect(read).rejects.toBe(failure);
    expect(vi.getTimerCount()).toBe(0);
  });
});
