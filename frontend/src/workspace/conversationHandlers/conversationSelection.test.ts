import { afterEach, describe, expect, it, vi } from "vitest";
import type { ConversationDetail, Project } from "../../foundation/runtime";
import { lastConversationKey } from "../../foundation/preferences/preferenceTable";
import { conversation, detail, project, stateWith } from "../../foundation/workspace/testing/workspaceFixtures";
import { workspaceReducer } from "../../foundation/workspace/workspaceReducer";
import { abandonSelection } from "../actions/selectionRefs";
import type { PendingResult } from "../runs/mergePendingResults";
import { message, runOf } from "../runs/testing/runFixtures";
import { createConversationSelection } from "./conversationSelection";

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
  const dispatch = (action: Parameters<typeof workspaceReducer>[1]) => (stateRef.current = workspaceReducer(stateRef.current, action));
  const pendingConversationResultsRef = { current: new Map<string, PendingResult[]>() };
  const ensureRunWatched = vi.fn();
  const collapseSidebar = vi.fn();
  const select = createConversationSelection({
    stateRef,
    dispatch,
    client,
    // As the workspace's own activation: the project opens and any selection is dropped.
    actions: {
      activateProject: vi.fn(async (next: Project) => {
        refs.selectedConversationIdRef.current = null;
        refs.selectionRequestIdRef.current += 1;
        dispatch({ type: "RESET_WORKSPACE", project: next, conversations: [] });
      }),
    },
    shouldFollowTranscriptRef: { current: false },
    pendingConversationResultsRef,
    ensureRunWatched,
    collapseSidebar,
    windowWidth: () => window.innerWidth,
    ...refs,
  });
  const answer = async (id: string, title = `Loaded ${id}`) => reads.get(id)!.resolve(detail(conversation(id, { title })));
  return { stateRef, refs, select, answer, reads, pendingConversationResultsRef, ensureRunWatched, collapseSidebar };
}

afterEach(() => {
  localStorage.clear();
  window.innerWidth = 1024;
});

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

describe("the selection's answer", () => {
  it("merges and drops the conversation's pending send results", async () => {
    const { stateRef, select, reads, pendingConversationResultsRef } = setUp();
    const sent = { message: message("m2", "user"), run: { ...runOf("r2", "queued"), sequence: 2 } };
    pendingConversationResultsRef.current.set("c1", [sent]);
    const selecting = select("c1");
    reads.get("c1")!.resolve(detail(conversation("c1"), { messages: [message("m1", "user")], runs: [runOf("r1", "succeeded")] }));
    await selecting;
    expect(stateRef.current.conversation!.messages.map((entry) => entry.id)).toEqual(["m1", "m2"]);
    expect(stateRef.current.conversation!.runs.map((entry) => entry.id)).toEqual(["r2", "r1"]);
    expect(pendingConversationResultsRef.current.has("c1")).toBe(false);
  });

  it.each([
    [570, 1],
    [571, 0],
  ])("at a window width of %i px folds the sidebar %i times", async (width, folds) => {
    const { select, answer, collapseSidebar } = setUp();
    window.innerWidth = width;
    await Promise.all([select("c1"), answer("c1")]);
    expect(collapseSidebar).toHaveBeenCalledTimes(folds);
  });

  it.each([
    ["a busy run is marked and watched", [runOf("q", "queued"), runOf("r", "running")], "running", { running: true, runId: "r", watched: 1 }],
    ["an empty run status unmarks the conversation", [runOf("s", "succeeded")], "", { running: false, runId: undefined, watched: 0 }],
    ["a stored status without a run leaves the mark", [runOf("s", "succeeded")], "running", { running: true, runId: "old", watched: 0 }],
  ])("%s", async (_title, runs, status, expected) => {
    const { stateRef, select, reads, ensureRunWatched } = setUp();
    stateRef.current = {
      ...stateRef.current,
      runningConversationIds: new Set(["c1"]),
      activeRunIdsByConversation: new Map([["c1", "old"]]),
    };
    const selecting = select("c1");
    reads.get("c1")!.resolve(detail(conversation("c1", { active_run_status: status }), { runs }));
    await selecting;
    expect(stateRef.current.runningConversationIds.has("c1")).toBe(expected.running);
    expect(stateRef.current.activeRunIdsByConversation.get("c1")).toBe(expected.runId);
    expect(ensureRunWatched).toHaveBeenCalledTimes(expected.watched);
  });
});

describe("selections across projects", () => {
  it("drops a selection that a newer one overtook while its project opened", async () => {
    const { stateRef, select, answer, reads } = setUp();
    const borealis = project("borealis");
    const first = select("b1", borealis);
    const second = select("c2");
    await vi.waitFor(() => expect(reads.has("c2")).toBe(true));
    await answer("c2");
    await Promise.all([first, second]);
    expect(reads.has("b1")).toBe(false);
    expect(stateRef.current.selectedConversationId).toBe("c2");
  });

  it("leaves the newly opened project with no detail and no selection", async () => {
    const { stateRef, refs, select, answer, reads } = setUp();
    await Promise.all([select("c1"), answer("c1")]);
    const failing = select("b1", project("borealis"));
    await vi.waitFor(() => expect(reads.has("b1")).toBe(true));
    reads.get("b1")!.reject(new Error("Conversation not found"));
    await failing;
    expect(stateRef.current.project?.id).toBe("borealis");
    expect(stateRef.current.conversation).toBeNull();
    expect(stateRef.current.selectedConversationId).toBeNull();
    expect(refs.selectedConversationIdRef.current).toBeNull();
    expect(stateRef.current.notice).toBe("Conversation not found");
  });
});
