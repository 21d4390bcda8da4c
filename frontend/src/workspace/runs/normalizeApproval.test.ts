import { approvalOfRun, normalizeApproval } from "./normalizeApproval";

const record = {
  id: "ap1",
  run_id: "r1",
  status: "pending",
  action_kind: "tool_call",
  action_payload: { tools: [{ name: "write_file" }] },
  requested_at: "2025-01-01T00:00:00Z",
};
const flat = { approval_id: "ap1", action_kind: "tool_call", status: "pending", tools: [{ name: "execute" }] };
const now = "2025-02-03T04:05:06.000Z";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(now));
});
afterEach(() => vi.useRealTimers());

describe("normalizeApproval accepts", () => {
  it.each([
    [
      "a flat event, taking the run of the stream and building the payload from its tools",
      flat,
      "approval_required",
      {
        id: "ap1",
        run_id: "r1",
        status: "pending",
        action_kind: "tool_call",
        action_payload: { tools: [{ name: "execute" }], tool_summaries: [{ name: "execute" }] },
        requested_at: now,
        decided_at: null,
        decision: null,
      },
    ],
    [
      "a flat event with its own run, decision and nested record",
      { ...flat, run_id: "r7", status: "approved", decision: "approve", approval: { ...record, decided_at: "later" } },
      "approval_resolved",
      {
        id: "ap1",
        run_id: "r7",
        status: "approved",
        action_kind: "tool_call",
        action_payload: record.action_payload,
        requested_at: record.requested_at,
        decided_at: "later",
        decision: "approve",
      },
    ],
    ["a wrapped record, absent decision fields as null", { approval: record }, "approval_required", { ...record, decision: null, decided_at: null }],
    [
      "a legacy request",
      { approval_id: "ap1", action: "write", tools: [{ name: "write_file" }] },
      "approval_required",
      {
        id: "ap1",
        run_id: "r1",
        status: "pending",
        action_kind: "write",
        action_payload: { tools: [{ name: "write_file" }] },
        requested_at: now,
        decided_at: null,
        decision: null,
      },
    ],
    [
      "a legacy rejection",
      { approval_id: "ap1", action: "write", decision: "reject" },
      "approval_resolved",
      {
        id: "ap1",
        run_id: "r1",
        status: "rejected",
        action_kind: "write",
        action_payload: { tools: [] },
        requested_at: now,
        decided_at: now,
        decision: "reject",
      },
    ],
  ])("%s", (_, payload, kind, expected) => {
    expect(normalizeApproval(payload, "r1", kind)).toEqual(expected);
  });
});

describe("normalizeApproval refuses", () => {
  it.each([
    ["a payload that is not an object", "approval", "r1", "approval_required"],
    ["an array payload", [flat], "r1", "approval_required"],
    ["a flat status outside the set", { ...flat, status: "waiting" }, "r1", "approval_required"],
    ["a flat event without any run", flat, null, "approval_required"],
    ["a wrapped status outside the set", { approval: { ...record, status: "done" } }, "r1", "approval_required"],
    ["a wrapped decision that is not a string", { approval: { ...record, decision: true } }, "r1", "approval_resolved"],
    ["a wrapped decided_at that is not a string", { approval: { ...record, decided_at: 5 } }, "r1", "approval_resolved"],
    ["a wrapped record without its payload object", { approval: { ...record, action_payload: [] } }, "r1", "approval_required"],
    ["a legacy decision other than approve or reject", { approval_id: "ap1", action: "write", decision: "maybe" }, "r1", "approval_resolved"],
    ["a legacy event without the stream's run", { approval_id: "ap1", action: "write" }, null, "approval_required"],
    ["a legacy event without a kind", { approval_id: "ap1", action: "write" }, "r1", null],
  ])("%s", (_, payload, runId, kind) => {
    expect(normalizeApproval(payload, runId, kind)).toBeNull();
  });

  it("and its run check refuses the approval of another run", () => {
    expect(approvalOfRun({ approval: { ...record, run_id: "r2" } }, "r1", "approval_required")).toBeNull();
    expect(approvalOfRun({ ...flat, run_id: "r2" }, "r1", "approval_required")).toBeNull();
    expect(approvalOfRun({ approval: record }, "r1", "approval_required")?.id).toBe("ap1");
  });
});
