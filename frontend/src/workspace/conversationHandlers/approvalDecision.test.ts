import type { ApprovalDecisionResult } from "../../foundation/runtime";
import { approval, conversation, detail, stateWith } from "../../foundation/workspace/testing/workspaceFixtures";
import type { WorkspaceAction } from "../../foundation/workspace/workspaceAction";
import { workspaceReducer } from "../../foundation/workspace/workspaceReducer";
import { runOf } from "../runs/testing/runFixtures";
import { createApprovalDecision } from "./approvalDecision";

function setup(decide: () => Promise<ApprovalDecisionResult>) {
  const stateRef = { current: stateWith({ conversation: detail(conversation("c1", { active_run_status: "waiting_approval" }), { runs: [runOf("r0", "succeeded"), runOf("r1", "waiting_approval")] }) }) };
  const dispatch = (action: WorkspaceAction) => (stateRef.current = workspaceReducer(stateRef.current, action));
  const deciding: (string | null)[] = [];
  const deps = {
    stateRef,
    dispatch,
    client: { decideApproval: vi.fn(decide) },
    applyApprovalUpdate: vi.fn(() => 1),
    refreshConversationList: vi.fn(async () => []),
    setDecidingApprovalId: (id: string | null) => deciding.push(id),
  };
  return { ...deps, deciding, decide: createApprovalDecision(deps) };
}

describe("the approval decision", () => {
  it("hands the approval to the controller, puts the run in place and refreshes the list", async () => {
    const decided = approval("r1", "approved");
    const h = setup(async () => ({ approval: decided, run: runOf("r1", "resuming") }));
    await h.decide("ap-r1", "approve");
    expect(h.client.decideApproval).toHaveBeenCalledWith("ap-r1", "approve");
    expect(h.applyApprovalUpdate).toHaveBeenCalledWith("c1", decided);
    expect(h.stateRef.current.conversation!.runs.map((run) => [run.id, run.status])).toEqual([
      ["r0", "succeeded"],
      ["r1", "resuming"],
    ]);
    expect(h.stateRef.current.conversation!.conversation.active_run_status).toBe("resuming");
    expect(h.refreshConversationList).toHaveBeenCalledWith("p1");
    expect(h.deciding).toEqual(["ap-r1", null]);
  });

  it("leaves a run that ended while the answer was on its way as it ended", async () => {
    const decided = approval("r1", "approved");
    const h = setup(async () => {
      h.dispatch({
        type: "SET_CONVERSATION",
        value: null,
        transform: (open) => ({
          ...open,
          runs: open.runs.map((run) => (run.id === "r1" ? runOf("r1", "succeeded") : run)),
          conversation: { ...open.conversation, active_run_status: null },
        }),
      });
      return { approval: decided, run: runOf("r1", "running") };
    });
    await h.decide("ap-r1", "approve");
    expect(h.applyApprovalUpdate).toHaveBeenCalledWith("c1", decided);
    expect(h.stateRef.current.conversation!.runs.map((run) => [run.id, run.status])).toEqual([
      ["r0", "succeeded"],
      ["r1", "succeeded"],
    ]);
    expect(h.stateRef.current.conversation!.conversation.active_run_status).toBeNull();
    expect(h.refreshConversationList).toHaveBeenCalledWith("p1");
  });

  it("turns a failure into the notice and still clears the decision in progress", async () => {
    const h = setup(async () => {
      throw new Error("Approval already decided");
    });
    await h.decide("ap-r1", "reject");
    expect(h.stateRef.current.notice).toBe("Approval already decided");
    expect(h.applyApprovalUpdate).not.toHaveBeenCalled();
    expect(h.deciding).toEqual(["ap-r1", null]);
  });
});
