import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WorkspaceEvent } from "../../foundation/runtime";
import { useWorkspaceSync, type WorkspaceSyncCallback } from "./useWorkspaceSync";

const listeners = new Set<(event: WorkspaceEvent) => void>();
let subscriptions = 0;
vi.mock("../../foundation/runtime", () => ({
  subscribeRuntimeEvents: (listener: (event: WorkspaceEvent) => void) => {
    subscriptions += 1;
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
}));

const emit = (kind: string) => act(() => listeners.forEach((listener) => listener({ kind })));
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
let visibility: DocumentVisibilityState = "visible";

/** A callback whose calls wait until the test settles them; it records what `isCurrent` said at the end. */
function controlledSync() {
  const calls: { isCurrent: () => boolean; finish: () => void }[] = [];
  const callback: WorkspaceSyncCallback = (isCurrent) =>
    new Promise<void>((resolve) => calls.push({ isCurrent, finish: resolve }));
  return { calls, callback };
}

beforeEach(() => {
  vi.useFakeTimers();
  subscriptions = 0;
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  listeners.clear();
});

describe("useWorkspaceSync", () => {
  it("merges five workspace events within 100 ms into one sync 200 ms after the last", async () => {
    const { calls, callback } = controlledSync();
    renderHook(() => useWorkspaceSync("desktop", "[]", callback));
    for (let index = 0; index < 5; index += 1) {
      emit("workspace.conversation.updated");
      await advance(25);
    }
    await advance(174);
    expect(calls).toHaveLength(0);
    await advance(1);
    expect(calls).toHaveLength(1);
    expect(calls[0]!.isCurrent()).toBe(true);
  });

  it("ignores events outside the workspace and starts nothing by itself", async () => {
    const { calls, callback } = controlledSync();
    renderHook(() => useWorkspaceSync("desktop", "[]", callback));
    emit("schedule.started");
    await advance(10_000);
    expect(calls).toHaveLength(0);
  });

  it("drops a sync overtaken by an event and runs again 200 ms after it ends", async () => {
    const { calls, callback } = controlledSync();
    renderHook(() => useWorkspaceSync("desktop", "[]", callback));
    emit("workspace.sync");
    await advance(200);
    emit("workspace.project.updated");
    expect(calls[0]!.isCurrent()).toBe(false);
    await advance(1_000);
    expect(calls).toHaveLength(1);
    await act(async () => calls[0]!.finish());
    await advance(199);
    expect(calls).toHaveLength(1);
    await advance(1);
    expect(calls).toHaveLength(2);
    expect(calls[1]!.isCurrent()).toBe(true);
  });

  it("gives up on a sync after 15 s, even when its answers come later", async () => {
    const { calls, callback } = controlledSync();
    renderHook(() => useWorkspaceSync("desktop", "[]", callback));
    emit("workspace.sync");
    await advance(200);
    await advance(14_999);
    expect(calls[0]!.isCurrent()).toBe(true);
    await advance(1);
    expect(calls[0]!.isCurrent()).toBe(false);
    // The time-out ended the run, so the next request is served without waiting for the late answer.
    emit("workspace.sync");
    await advance(200);
    expect(calls).toHaveLength(2);
  });

  it("starts nothing on focus while hidden, and syncs when the page becomes visible", async () => {
    const { calls, callback } = controlledSync();
    renderHook(() => useWorkspaceSync("desktop", "[]", callback));
    visibility = "hidden";
    act(() => window.dispatchEvent(new Event("focus")));
    await advance(60_000);
    expect(calls).toHaveLength(0);
    visibility = "visible";
    act(() => document.dispatchEvent(new Event("visibilitychange")));
    await advance(200);
    expect(calls).toHaveLength(1);
  });

  it("starts nothing when the page is hidden by the time the start timer fires, and syncs once visible", async () => {
    const { calls, callback } = controlledSync();
    renderHook(() => useWorkspaceSync("desktop", "[]", callback));
    emit("workspace.project.updated");
    await advance(100);
    visibility = "hidden";
    await advance(10_000);
    expect(calls).toHaveLength(0);
    visibility = "visible";
    act(() => document.dispatchEvent(new Event("visibilitychange")));
    await advance(200);
    expect(calls).toHaveLength(1);
  });

  it("syncs once a minute and when the browser comes back online", async () => {
    const { calls, callback } = controlledSync();
    renderHook(() => useWorkspaceSync("desktop", "[]", callback));
    await advance(60_200);
    expect(calls).toHaveLength(1);
    await act(async () => calls[0]!.finish());
    act(() => window.dispatchEvent(new Event("online")));
    await advance(200);
    expect(calls).toHaveLength(2);
  });

  it("ends with a change of context: the running sync applies nothing and a pending start is cancelled", async () => {
    const { calls, callback } = controlledSync();
    const { rerender } = renderHook(({ context }) => useWorkspaceSync("desktop", context, callback), {
      initialProps: { context: "[1]" },
    });
    emit("workspace.sync");
    await advance(200);
    emit("workspace.sync");
    rerender({ context: "[2]" });
    expect(calls[0]!.isCurrent()).toBe(false);
    await act(async () => calls[0]!.finish());
    await advance(1_000);
    expect(calls).toHaveLength(1);
  });

  it("keeps its one subscription through changes of context and hands later events to the new instance", async () => {
    const { calls, callback } = controlledSync();
    const { rerender, unmount } = renderHook(({ context }) => useWorkspaceSync("desktop", context, callback), {
      initialProps: { context: "[1]" },
    });
    rerender({ context: "[2]" });
    rerender({ context: "[3]" });
    expect([subscriptions, listeners.size]).toEqual([1, 1]);
    emit("workspace.conversation.updated");
    await advance(200);
    expect(calls).toHaveLength(1);
    expect(calls[0]!.isCurrent()).toBe(true);
    unmount();
    expect(listeners.size).toBe(0);
  });

  it("stays off until the session key is set", async () => {
    const { calls, callback } = controlledSync();
    renderHook(() => useWorkspaceSync(null, "[]", callback));
    expect(listeners.size).toBe(0);
    act(() => window.dispatchEvent(new Event("focus")));
    await advance(60_200);
    expect(calls).toHaveLength(0);
  });
});
