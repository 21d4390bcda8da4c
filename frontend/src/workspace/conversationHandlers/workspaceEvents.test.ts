import { describe, expect, it, vi } from "vitest";
import type { Conversation, OpenProjectResponse, Project } from "../../foundation/runtime";
import { conversation, project } from "../../foundation/workspace/testing/workspaceFixtures";
import { actionsOver } from "../actions/testing/actionsHarness";
import { createWorkspaceEventListener } from "./workspaceEvents";

function setUp(active: Project[]) {
  const reads: string[] = [];
  const client = {
    projects: vi.fn(async () => {
      reads.push("projects");
      return active;
    }),
    project: vi.fn(async (id: string): Promise<OpenProjectResponse> => {
      reads.push(`project ${id}`);
      if (id === "broken") throw new Error("Project not found");
      return { project: project(id), conversations: [] };
    }),
    conversations: vi.fn(async (projectId: string): Promise<Conversation[]> => [conversation(`${projectId}-c`, { project_id: projectId })]),
  };
  const harness = actionsOver({ ...client } as never);
  harness.selection.selectedConversationIdRef.current = "open";
  const selectConversation = vi.fn(async () => {});
  const reloadSelectedConversation = vi.fn(async () => {});
  const listen = createWorkspaceEventListener({
    dispatch: harness.dispatch,
    client,
    actions: harness.actions,
    selectedConversationIdRef: harness.selection.selectedConversationIdRef,
    selectConversation,
    reloadSelectedConversation,
  });
  return { ...harness, reads, selectConversation, reloadSelectedConversation, listen };
}

describe("the workspace event listener", () => {
  it("reads the selected conversation again on another kind of event that names it, and ignores the rest", () => {
    const { listen, reloadSelectedConversation, reads } = setUp([]);
    expect(listen({ kind: "workspace.conversation.updated", conversation_id: "open" })).toBeUndefined();
    listen({ kind: "workspace.conversation.updated", conversation_id: "other" });
    expect(listen({ kind: "workspace.conversation.created", conversation_id: "open" })).toBeUndefined();
    expect(reloadSelectedConversation.mock.calls).toEqual([["open", null]]);
    expect(reads).toEqual([]);
  });

  it.each([
    ["an active run", { run_id: "r1", status: "waiting_approval" }, { id: "r1", status: "waiting_approval" }],
    ["an ended run", { run_id: "r1", status: "succeeded" }, null],
    ["a status without a run", { status: "running" }, null],
    ["a run without a status", { run_id: "r1" }, null],
  ])("hands the re-read the run that the event names, for %s", (_title, fields, announced) => {
    const { listen, reloadSelectedConversation } = setUp([]);
    listen({ kind: "workspace.conversation.updated", conversation_id: "open", ...fields });
    expect(reloadSelectedConversation.mock.calls).toEqual([["open", announced]]);
  });

  it("handles creations one at a time in arrival order, and goes on after a failing one", async () => {
    const { listen, reads, selectConversation, stateRef } = setUp([project("broken"), project("p2")]);
    const first = listen({ kind: "workspace.project.created", project_id: "broken" });
    const second = listen({ kind: "workspace.conversation.created", project_id: "p2", conversation_id: "p2-c" });
    await Promise.all([first, second]);
    expect(reads).toEqual(["projects", "project broken", "projects", "project p2"]);
    expect(selectConversation).toHaveBeenCalledWith("p2-c", project("p2"));
    expect(stateRef.current.project?.id).toBe("p2");
  });

  it("changes nothing for a project that is not active, nor for a conversation that is not listed", async () => {
    const { listen, selectConversation, stateRef } = setUp([project("p2")]);
    const before = stateRef.current;
    await listen({ kind: "workspace.conversation.created", project_id: "archived", conversation_id: "x" });
    expect(stateRef.current).toBe(before);
    await listen({ kind: "workspace.conversation.created", project_id: "p2", conversation_id: "unlisted" });
    expect(selectConversation).not.toHaveBeenCalled();
    expect(stateRef.current.project?.id).toBe("p2");
  });
});
