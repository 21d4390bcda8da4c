import { describe, expect, it, vi } from "vitest";
import type { Project, ProjectListState } from "../../foundation/runtime";
import { project, stateWith } from "../../foundation/workspace/testing/workspaceFixtures";
import { workspaceReducer } from "../../foundation/workspace/workspaceReducer";
import { createWorkspaceActions, type WorkspaceActionsClient } from "./useWorkspaceActions";

type Change = "archiveProject" | "removeProject" | "deleteProject";

/** The actions over a real reducer, with atlas open and a runtime whose lists hold `remaining`. */
function setUp(remaining: Project[]) {
  const atlas = project("atlas");
  const stateRef = { current: stateWith({ project: atlas, projects: [atlas, ...remaining], projectListState: "active" }) };
  const client = {
    projects: vi.fn(async (_filter: ProjectListState) => remaining),
    conversations: vi.fn(async () => []),
    archiveProject: vi.fn(async (id: string) => project(id, { archived: true })),
    removeProject: vi.fn(async (id: string) => project(id, { removed: true })),
    deleteProject: vi.fn(async (_id: string): Promise<unknown> => null),
  } satisfies WorkspaceActionsClient;
  const refs = { selectedConversationIdRef: { current: "c1" as string | null }, selectionRequestIdRef: { current: 0 } };
  const actions = createWorkspaceActions({
    stateRef,
    dispatch: (action) => (stateRef.current = workspaceReducer(stateRef.current, action)),
    client,
    ...refs,
  });
  return { atlas, stateRef, client, refs, actions };
}

const changes: Change[] = ["archiveProject", "removeProject", "deleteProject"];

describe("the project changes", () => {
  it.each(changes)("%s reports failure, keeps the workspace and shows the refusal as the notice", async (change) => {
    const { atlas, stateRef, client, actions } = setUp([]);
    client[change].mockRejectedValueOnce(new Error("Project is busy"));
    await expect(actions[change](atlas)).resolves.toBe(false);
    expect(stateRef.current.notice).toBe("Project is busy");
    expect(stateRef.current.project?.id).toBe("atlas");
    expect(stateRef.current.projects.map((entry) => entry.id)).toEqual(["atlas"]);
    expect(stateRef.current.projectActionId).toBeNull();
    expect(client.projects).not.toHaveBeenCalled();
  });

  it.each(changes)("%s reports failure when the list cannot be reloaded afterwards", async (change) => {
    const { atlas, stateRef, client, actions } = setUp([]);
    client.projects.mockRejectedValueOnce(new Error("Local runtime unavailable"));
    await expect(actions[change](atlas)).resolves.toBe(false);
    expect(stateRef.current.notice).toBe("Local runtime unavailable");
  });

  it.each(changes)("%s of the open project opens the first active one and reports success", async (change) => {
    const borealis = project("borealis");
    const { atlas, stateRef, client, refs, actions } = setUp([borealis]);
    const busy: (string | null)[] = [];
    const operation = client[change] as unknown as ReturnType<typeof vi.fn>;
    operation.mockImplementationOnce(async (id: string) => {
      busy.push(stateRef.current.projectActionId);
      return project(id);
    });
    await expect(actions[change](atlas)).resolves.toBe(true);
    expect(client[change]).toHaveBeenCalledWith("atlas");
    expect(busy).toEqual(["atlas"]);
    expect(stateRef.current.projectActionId).toBeNull();
    expect(stateRef.current.project?.id).toBe("borealis");
    expect(refs.selectedConversationIdRef.current).toBeNull();
    expect(stateRef.current.notice).toBeNull();
  });

  it("empties the workspace when no active project is left", async () => {
    const { atlas, stateRef, actions } = setUp([]);
    await expect(actions.archiveProject(atlas)).resolves.toBe(true);
    expect(stateRef.current.project).toBeNull();
  });
});
