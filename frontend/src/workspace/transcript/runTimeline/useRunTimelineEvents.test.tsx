import { act, renderHook } from "@testing-library/react";
import type { RunEvent, RunEventLog } from "../../../foundation/runtime";
import { activeRunStatuses } from "../../runs/runStatuses";
import { createRunStreamHub } from "../../runs/runStreams";
import { ev } from "./testing/timelineFixtures";
import { useRunTimelineEvents, type RunEventSources } from "./useRunTimelineEvents";

interface Connection {
  runId: string;
  deliver(event: RunEvent): void;
  closed: boolean;
}

/** The real hub over connections the test feeds, and a log whose answers the test settles. */
function sources() {
  const connections: Connection[] = [];
  const logs: { runId: string; resolve(log: RunEventLog): void; reject(error: Error): void }[] = [];
  const hub = createRunStreamHub((runId, listener) => {
    const connection = { runId, deliver: listener, closed: false };
    connections.push(connection);
    return { close: () => (connection.closed = true) };
  });
  const loadLog = vi.fn(
    (runId: string) =>
      new Promise<RunEventLog>((resolve, reject) => {
        logs.push({ runId, resolve, reject });
      }),
  );
  const open = (runId: string) => connections.filter((connection) => connection.runId === runId && !connection.closed);
  return {
    value: { hub, loadLog } satisfies RunEventSources,
    connections,
    logs,
    loadLog,
    emit: (runId: string, event: RunEvent) =>
      act(() =>
        open(runId).forEach((connection) => {
          connection.deliver(event);
          // A connection closes itself with its end, as the run stream does.
          if (event.kind === "end") connection.closed = true;
        }),
      ),
  };
}

interface Inputs {
  runId: string;
  status: string;
  expanded: boolean;
}

function timelineEvents(initial: Inputs) {
  const streams = sources();
  const hook = renderHook(({ runId, status, expanded }: Inputs) => useRunTimelineEvents(runId, status, activeRunStatuses.has(status), expanded, streams.value), {
    initialProps: initial,
  });
  return { ...streams, hook, state: () => hook.result.current, sequences: () => hook.result.current.events.map((event) => event.sequence) };
}

describe("an active run's events", () => {
  it("are read from the stream without repeats, and kept when the status changes", () => {
    const h = timelineEvents({ runId: "r1", status: "running", expanded: true });
    expect([h.state().loading, h.state().loaded]).toEqual([true, false]);
    h.emit("r1", ev("tool.started", 1));
    h.emit("r1", ev("tool.completed", 2));
    h.emit("r1", ev("tool.completed", 2));
    h.emit("r1", ev("context_compacted", null));
    h.emit("r1", ev("context_compacted", null));
    expect(h.sequences()).toEqual([1, 2, null, null]);

    h.hook.rerender({ runId: "r1", status: "waiting_approval", expanded: true });
    expect(h.connections.map((connection) => connection.closed)).toEqual([true, false]);
    // A new connection replays the run from its start.
    h.emit("r1", ev("tool.started", 1));
    h.emit("r1", ev("tool.completed", 2));
    h.emit("r1", ev("approval_required", 3));
    expect(h.sequences()).toEqual([1, 2, null, null, 3]);

    h.emit("r1", ev("end", null));
    expect([h.state().loading, h.state().loaded, h.sequences().length]).toEqual([false, true, 5]);
    expect(h.loadLog).not.toHaveBeenCalled();
    h.hook.unmount();
    expect(h.connections.every((connection) => connection.closed)).toBe(true);
  });
  it("follow the run again when its dropped stream is opened anew by another reader", () => {
    const h = timelineEvents({ runId: "r1", status: "running", expanded: true });
    h.emit("r1", ev("tool.started", 1));
    h.emit("r1", ev("end", null));
    expect(h.state().loaded).toBe(true);
    // The run controller watches the still active run again after its connection dropped.
    const watch = h.value.hub.subscribe("r1", () => {});
    h.emit("r1", ev("tool.started", 1));
    h.emit("r1", ev("tool.completed", 2));
    expect(h.sequences()).toEqual([1, 2]);
    watch.close();
    expect(h.connections.map((connection) => connection.closed)).toEqual([true, false]);
    h.hook.unmount();
    expect(h.connections[1]!.closed).toBe(true);
  });
});

describe("a finished run's events", () => {
  it("are loaded once, when the timeline is first expanded", async () => {
    const h = timelineEvents({ runId: "r1", status: "succeeded", expanded: false });
    expect(h.loadLog).not.toHaveBeenCalled();
    h.hook.rerender({ runId: "r1", status: "succeeded", expanded: true });
    expect([h.loadLog.mock.calls, h.state().loading]).toEqual([[["r1"]], true]);
    h.hook.rerender({ runId: "r1", status: "succeeded", expanded: false });
    h.hook.rerender({ runId: "r1", status: "succeeded", expanded: true });
    await act(async () => h.logs[0]!.resolve({ events: [ev("tool.started", 1), ev("tool.completed", 2)] }));
    expect([h.sequences(), h.state().loaded, h.state().loading]).toEqual([[1, 2], true, false]);
    h.hook.rerender({ runId: "r1", status: "succeeded", expanded: false });
    h.hook.rerender({ runId: "r1", status: "succeeded", expanded: true });
    expect(h.loadLog).toHaveBeenCalledTimes(1);
    expect(h.connections).toEqual([]);
  });

  it("show the log's failure and do not ask again", async () => {
    const h = timelineEvents({ runId: "r1", status: "failed", expanded: true });
    await act(async () => h.logs[0]!.reject(new Error("Event log unavailable")));
    expect([h.state().loadError, h.state().loaded, h.state().loading]).toEqual(["Event log unavailable", true, false]);
    h.hook.rerender({ runId: "r1", status: "failed", expanded: false });
    h.hook.rerender({ runId: "r1", status: "failed", expanded: true });
    expect(h.loadLog).toHaveBeenCalledTimes(1);
  });

  it("drop a log that answers after the run changed", async () => {
    const h = timelineEvents({ runId: "r1", status: "failed", expanded: true });
    h.hook.rerender({ runId: "r2", status: "failed", expanded: true });
    expect(h.loadLog.mock.calls).toEqual([["r1"], ["r2"]]);
    await act(async () => h.logs[1]!.resolve({ events: [ev("error", 7)] }));
    await act(async () => h.logs[0]!.resolve({ events: [ev("error", 1), ev("error", 2)] }));
    await act(async () => h.logs[0]!.reject(new Error("late")));
    expect([h.sequences(), h.state().loadError]).toEqual([[7], null]);
  });

  it("replace what the stream held when the stream ended without its end", async () => {
    const h = timelineEvents({ runId: "r1", status: "running", expanded: true });
    h.emit("r1", ev("tool.started", 1));
    h.hook.rerender({ runId: "r1", status: "failed", expanded: true });
    expect(h.loadLog).toHaveBeenCalledTimes(1);
    await act(async () => h.logs[0]!.resolve({ events: [ev("tool.started", 1), ev("tool.failed", 2), ev("error", 3)] }));
    expect(h.sequences()).toEqual([1, 2, 3]);
  });
});
