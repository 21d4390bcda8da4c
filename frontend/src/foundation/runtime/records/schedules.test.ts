// @vitest-environment node
import { readScheduledTask, readScheduleList, readScheduleRuns } from "./schedules";
import { invalid, validScheduledTask } from "./testRecords";

describe("schedule readers", () => {
  it("reads a task without chat_active as active and keeps only text references", () => {
    const task = readScheduledTask({ ...validScheduledTask(), capability_refs: ["a", 3, null, "b"], next_runs: "soon" });
    expect(task).toMatchObject({ chat_active: true, capability_refs: ["a", "b"], next_runs: [], last_status: null, outcome: null });
  });

  it.each([
    { name: "chat_active null", task: { ...validScheduledTask(), chat_active: null }, label: "scheduled task response" },
    { name: "an unknown last status", task: { ...validScheduledTask(), last_status: "done" }, label: "scheduled task response" },
    { name: "no conversation", task: { ...validScheduledTask(), conversation_id: null }, label: "scheduled task response" },
  ])("refuses a task with $name", ({ task, label }) => {
    expect(() => readScheduledTask(task)).toThrow(invalid(label));
  });

  it("takes the list out of the reply object", () => {
    expect(readScheduleList({ schedules: [validScheduledTask()] })).toHaveLength(1);
  });

  it.each([
    { name: "a bare list of tasks", read: () => readScheduleList([validScheduledTask()]), label: "scheduled task list" },
    { name: "a broken second task", read: () => readScheduleList({ schedules: [validScheduledTask(), {}] }), label: "scheduled task list item 2" },
    { name: "runs without the runs member", read: () => readScheduleRuns({}), label: "scheduled task runs" },
    { name: "a run without status", read: () => readScheduleRuns({ runs: [{ id: "r1" }] }), label: "scheduled task runs item 1" },
  ])("refuses $name", ({ read, label }) => {
    expect(read).toThrow(invalid(label));
  });
});
