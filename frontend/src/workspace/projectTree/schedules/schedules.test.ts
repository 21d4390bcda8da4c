import { act, renderHook } from "@testing-library/react";
import { RuntimeClient, type ScheduledTask, type WorkspaceEvent } from "../../../foundation/runtime";
import { readScheduledTask } from "../../../foundation/runtime/records/schedules";
import { validScheduledTask } from "../../../foundation/runtime/records/testRecords";
import { pickConversationSchedule } from "./pickConversationSchedule";
import { scheduleMarkerState } from "./scheduleMarkerState";
import { useSchedulesByConversation } from "./useSchedulesByConversation";

const listeners = new Set<(event: WorkspaceEvent) => void>();
vi.mock(import("../../../foundation/runtime"), async (importOriginal) => ({
  ...(await importOriginal()),
  subscribeRuntimeEvents: (listener: (event: WorkspaceEvent) => void) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
}));

const schedule = (change: Partial<ScheduledTask> = {}): ScheduledTask => readScheduledTask({ ...validScheduledTask(), ...change });

describe("pickConversationSchedule", () => {
  it.each([
    ["a disabled schedule, then an enabled one", [schedule({ id: "off", enabled: false }), schedule({ id: "on" })], "on"],
    ["two enabled schedules", [schedule({ id: "first" }), schedule({ id: "second" })], "first"],
    ["two disabled schedules", [schedule({ id: "first", enabled: false }), schedule({ id: "second", enabled: false })], "first"],
    ["an enabled schedule, then a disabled one", [schedule({ id: "on" }), schedule({ id: "off", enabled: false })], "on"],
  ])("picks from %s", (_, list, id) => {
    expect(pickConversationSchedule(list).get("c1")?.id).toBe(id);
  });

  it("maps each conversation, also one whose chat is no longer active", () => {
    const map = pickConversationSchedule([schedule({ id: "a" }), schedule({ id: "b", conversation_id: "c2", chat_active: false })]);
    expect([...map].map(([conversation, task]) => [conversation, task.id])).toEqual([
      ["c1", "a"],
      ["c2", "b"],
    ]);
  });
});

describe("scheduleMarkerState", () => {
  it.each([
    [false, "running", "disabled"],
    [false, null, "disabled"],
    [true, "running", "running"],
    [true, "needs_approval", "attention"],
    [true, "failed", "attention"],
    [true, "ok", "idle"],
    [true, null, "idle"],
  ] as const)("shows enabled %s with outcome %s as %s", (enabled, outcome, state) => {
    expect(scheduleMarkerState({ enabled, outcome })).toBe(state);
  });

  it("turns from attention to running when a failed schedule runs again", () => {
    const failed = schedule({ outcome: "failed" });
    expect(scheduleMarkerState(failed)).toBe("attention");
    expect(scheduleMarkerState({ ...failed, outcome: "running" })).toBe("running");
  });
});

describe("useSchedulesByConversation", () => {
  let answers: { resolve(list: ScheduledTask[]): void; reject(error: Error): void }[];
  beforeEach(() => {
    vi.useFakeTimers();
    answers = [];
    vi.spyOn(RuntimeClient, "schedules").mockImplementation(
      () => new Promise<ScheduledTask[]>((resolve, reject) => answers.push({ resolve, reject })),
    );
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    listeners.clear();
  });

  const answer = (index: number, list: ScheduledTask[]) => act(async () => answers[index]!.resolve(list));
  const emit = () => act(() => listeners.forEach((listener) => listener({ kind: "workspace.conversation.updated" })));
  const shownId = (result: { current: ReturnType<typeof useSchedulesByConversation> }) => result.current.byConversation.get("c1")?.id;

  it("drops an older read that answers after a newer one", async () => {
    const { result } = renderHook(() => useSchedulesByConversation(false));
    await act(async () => void result.current.reload());
    expect(answers).toHaveLength(2);
    await answer(1, [schedule({ id: "newer" })]);
    await answer(0, [schedule({ id: "older" })]);
    expect(shownId(result)).toBe("newer");
  });

  it("reads once, 200 ms after the last of a burst of events", async () => {
    renderHook(() => useSchedulesByConversation(false));
    expect(answers).toHaveLength(1);
    emit();
    for (let event = 1; event < 5; event += 1) {
      await act(async () => vi.advanceTimersByTime(25));
      emit();
    }
    await act(async () => vi.advanceTimersByTime(199));
    expect(answers).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(answers).toHaveLength(2);
    await act(async () => vi.advanceTimersByTime(1000));
    expect(answers).toHaveLength(2);
  });

  it("keeps an update against a read that started before it", async () => {
    const { result } = renderHook(() => useSchedulesByConversation(false));
    await answer(0, [schedule({ enabled: true })]);
    await act(async () => void result.current.reload());
    act(() => result.current.applyUpdated(schedule({ enabled: false })));
    await answer(1, [schedule({ enabled: true })]);
    expect(result.current.byConversation.get("c1")?.enabled).toBe(false);
  });

  it("keeps the list when a read fails", async () => {
    const { result } = renderHook(() => useSchedulesByConversation(false));
    await answer(0, [schedule({ id: "kept" })]);
    await act(async () => void result.current.reload());
    await act(async () => answers[1]!.reject(new Error("offline")));
    expect(shownId(result)).toBe("kept");
  });

  it("reads at once when the key changes", async () => {
    const { rerender } = renderHook(({ key }) => useSchedulesByConversation(key), { initialProps: { key: false } });
    expect(answers).toHaveLength(1);
    rerender({ key: true });
    expect(answers).toHaveLength(2);
  });

  it("switches a schedule and shows the runtime's answer, busy meanwhile", async () => {
    const { result } = renderHook(() => useSchedulesByConversation(false));
    await answer(0, [schedule({ enabled: true })]);
    let finish!: (task: ScheduledTask) => void;
    const update = vi.spyOn(RuntimeClient, "updateSchedule").mockImplementation(() => new Promise((resolve) => (finish = resolve)));
    let toggled!: Promise<void>;
    act(() => {
      toggled = result.current.toggleEnabled(result.current.byConversation.get("c1")!);
    });
    expect(update).toHaveBeenCalledWith("t1", { enabled: false });
    expect(result.current.busyIds.has("t1")).toBe(true);
    await act(async () => {
      finish(schedule({ enabled: false }));
      await toggled;
    });
    expect(result.current.busyIds.has("t1")).toBe(false);
    expect(result.current.byConversation.get("c1")?.enabled).toBe(false);
  });
});
