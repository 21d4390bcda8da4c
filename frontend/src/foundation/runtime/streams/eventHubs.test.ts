// @vitest-environment node
import { createRuntimeClient } from "../runtimeClient";
import { fakeEventSources } from "../testing/fakeEventSource";
import { createImEventHub, createRuntimeEventHub } from "./eventHubs";
import type { ImStreamSignal } from "./imEventStream";
import type { ConnectionState, WorkspaceEvent } from "./workspaceEventStream";

function hubs() {
  const { sources, openEventSource } = fakeEventSources();
  const client = createRuntimeClient({ openEventSource });
  return {
    sources,
    runtime: createRuntimeEventHub((onEvent, onState) => client.runtimeEvents(onEvent, onState)),
    im: createImEventHub((onEvent) => client.imEvents(onEvent)),
  };
}

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("workspace event hub", () => {
  it("tells a state listener 'disconnected' before any subscription, without opening the stream", () => {
    const { sources, runtime } = hubs();
    const states: ConnectionState[] = [];
    runtime.subscribeConnectionState((state) => states.push(state));
    expect(states).toEqual(["disconnected"]);
    expect(sources).toHaveLength(0);
  });

  it("shares one stream, closes it with the last listener and opens a new one afterwards", () => {
    const { sources, runtime } = hubs();
    const states: ConnectionState[] = [];
    runtime.subscribeConnectionState((state) => states.push(state));
    const first: WorkspaceEvent[] = [];
    const unsubscribeFirst = runtime.subscribeRuntimeEvents((event) => first.push(event));
    const unsubscribeSecond = runtime.subscribeRuntimeEvents(() => {});
    expect(sources).toHaveLength(1);
    sources[0]!.open();
    expect(first).toEqual([{ kind: "workspace.sync" }]);

    unsubscribeFirst();
    expect(sources[0]!.closeCalls).toBe(0);
    unsubscribeSecond();
    expect(sources[0]!.closeCalls).toBe(1);
    expect(states).toEqual(["disconnected", "connected", "disconnected"]);

    const later: WorkspaceEvent[] = [];
    runtime.subscribeRuntimeEvents((event) => later.push(event));
    expect(sources).toHaveLength(2);
    sources[1]!.open();
    expect(later).toEqual([{ kind: "workspace.sync" }]);
  });

  it("delivers to the listeners present when the event arrived", () => {
    const { sources, runtime } = hubs();
    const calls: string[] = [];
    const late = () => calls.push("late");
    let unsubscribeSecond = () => {};
    runtime.subscribeRuntimeEvents(() => {
      calls.push("first");
      runtime.subscribeRuntimeEvents(late);
      unsubscribeSecond();
    });
    unsubscribeSecond = runtime.subscribeRuntimeEvents(() => calls.push("second"));
    sources[0]!.open();
    expect(calls).toEqual(["first", "second"]);
  });

  it("tries again with the next subscription when opening fails at once", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let attempts = 0;
    const hub = createRuntimeEventHub(() => {
      attempts += 1;
      if (attempts === 1) throw new Error("no stream");
      return { close() {} };
    });
    hub.subscribeRuntimeEvents(() => {});
    hub.subscribeRuntimeEvents(() => {});
    expect(attempts).toBe(2);
  });
});

describe("IM event hub", () => {
  it("gives the opening's resync to the listeners present then, not to a later one", () => {
    const { sources, im } = hubs();
    const early: ImStreamSignal[] = [];
    const late: ImStreamSignal[] = [];
    im.subscribeImEvents((event) => early.push(event));
    sources[0]!.open();
    im.subscribeImEvents((event) => late.push(event));
    expect(sources).toHaveLength(1);
    expect(early).toEqual([null]);
    expect(late).toEqual([]);
  });

  it("closes the stream with the last listener", () => {
    const { sources, im } = hubs();
    const unsubscribe = im.subscribeImEvents(() => {});
    unsubscribe();
    expect(sources[0]!.closeCalls).toBe(1);
    im.subscribeImEvents(() => {});
    expect(sources).toHaveLength(2);
  });
});
