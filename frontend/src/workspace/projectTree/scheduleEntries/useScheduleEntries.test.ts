import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { createI18nValue } from "../../../foundation/i18n/i18nContext";
import type { Conversation, Project, ScheduledTask } from "../../../foundation/runtime";
import type { WorkspaceState } from "../../../foundation/workspace/workspaceState";
import { useScheduleEntries } from "./useScheduleEntries";

const { t } = createI18nValue("en-US", "en-US", () => {});
const atlas = { id: "atlas", display_name: "Atlas" } as Project;
const borealis = { id: "borealis", display_name: "Borealis" } as Project;
const task = (change: Partial<ScheduledTask> = {}) =>
  ({ id: "t1", name: "Nightly", project_id: "borealis", conversation_id: "c1", enabled: true, chat_active: true, ...change }) as ScheduledTask;
const chat = { id: "c1", title: "Chart room", project_id: "atlas" } as Conversation;

function setUp(byConversation: ReadonlyMap<string, ScheduledTask> = new Map()) {
  const calls: string[] = [];
  const deps = {
    stateRef: { current: { projects: [atlas, borealis], project: atlas } as unknown as WorkspaceState },
    dispatch: vi.fn(),
    t,
    schedules: {
      byConversation,
      busyIds: new Set<string>(),
      toggleEnabled: vi.fn(async () => {
        throw new Error("Schedule is locked");
      }),
      applyUpdated: vi.fn(),
      reload: vi.fn(async () => void calls.push("reload")),
    },
    refreshConversationList: vi.fn(async (projectId: string, state?: string) => void calls.push(`refresh ${projectId} ${state}`)),
    changeConversationListState: vi.fn(async (state: string) => void calls.push(`filter ${state}`)),
    selectConversation: vi.fn(async (id: string, project?: Project) => void calls.push(`select ${id} ${project?.id}`)),
  };
  const hook = renderHook(() => useScheduleEntries(deps));
  const notices = () => deps.dispatch.mock.calls.map(([action]) => action).filter((action) => action.key === "notice").map((action) => action.value);
  return { deps, hook, calls, notices };
}

describe("schedule entries", () => {
  it("opens a conversation's schedule in the schedule's own project, and adds none where one exists", () => {
    const { hook } = setUp(new Map([["c1", task()]]));
    act(() => hook.result.current.addForConversation(chat));
    expect(hook.result.current.target).toBeNull();
    act(() => hook.result.current.openForConversation(chat));
    expect(hook.result.current.target).toMatchObject({ project: borealis, schedule: { id: "t1" }, conversation: null });
  });

  it("adds a schedule bound to the conversation in its project", () => {
    const { hook } = setUp();
    act(() => hook.result.current.addForConversation(chat));
    expect(hook.result.current.target).toEqual({ project: atlas, schedule: null, conversation: { id: "c1", title: "Chart room" } });
  });

  it.each([
    ["a new schedule", null, ["Scheduled task “Nightly” created; it will run in its own chat when the time comes."]],
    ["an existing schedule", task(), []],
  ])("saving %s refreshes the project's active list and the schedules", async (_case, shown, expectedNotices) => {
    const { hook, calls, notices } = setUp();
    act(() => hook.result.current.openForProject(atlas));
    const target = { ...hook.result.current.target!, schedule: shown };
    await act(async () => hook.result.current.dialogCallbacks(target).onSaved(task()));
    expect(hook.result.current.target).toBeNull();
    expect(notices()).toEqual(expectedNotices);
    expect(calls.sort()).toEqual(["refresh atlas active", "reload"]);
  });

  it("opening the conversation of a task whose chat is archived switches to the archived list first", async () => {
    const { hook, calls } = setUp();
    const target = { project: borealis, schedule: task({ chat_active: false }), conversation: null };
    await act(async () => hook.result.current.dialogCallbacks(target).onOpenConversation("borealis", "c1"));
    expect(calls).toEqual(["filter archived", "select c1 borealis"]);
  });

  it("a refused toggle shows its message", async () => {
    const { hook, notices } = setUp();
    await act(async () => hook.result.current.toggle(chat, task()));
    expect(notices()).toEqual(["Schedule is locked"]);
  });
});
