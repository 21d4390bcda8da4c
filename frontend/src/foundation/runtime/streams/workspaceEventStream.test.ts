// @vitest-environment node
import { createRuntimeClient } from "../runtimeClient";
import { fakeEventSources } from "../testing/fakeEventSource";
import type { ConnectionState, WorkspaceEvent } from "./workspaceEventStream";

function watchWorkspace(onEvent: (event: WorkspaceEvent) => void = () => {}) {
  const { sources, openEventSource } = fakeEventSources();
  const events: WorkspaceEvent[] = [];
  const states: ConnectionState[] = [];
  const handle = createRuntimeClient({ openEventSource }).runtimeEvents(
    (event) => {
      events.push(event);
      onEvent(event);
    },
    (state) => states.push(state),
  );
  return { source: sources[0]!, events, states, handle };
}

const SYNC = { kind: "workspace.sync" };

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("workspace event stream", () => {
  it("reports the opening and asks for a resync", () => {
    const { source, events, states } = watchWorkspace();
    expect(source.url).toBe("http://127.0.0.1:8767/events");
    source.open();
    expect(states).toEqual(["connected"]);
    expect(events).toEqual([SYNC]);
  });

  it.each([
    { name: "a workspace event with a project", data: { kind: "workspace.project.updated", project_id: "p1" }, accepted: true },
    { name: "any kind naming a conversation", data: { kind: "schedule.finished", conversation_id: "c1" }, accepted: true },
    { name: "a billing update", data: { kind: "billing.updated" }, accepted: true },
    { name: "a project event outside the workspace kinds", data: { kind: "project.updated", project_id: "p1" }, accepted: false },
    { name: "a workspace event without identifiers", data: { kind: "workspace.conversation.created" }, accepted: false },
    { name: "a kind that is a number", data: { kind: 5, conversation_id: "c1" }, accepted: false },
    { name: "a list", data: [{ kind: "workspace.sync" }], accepted: false },
  ])("accepts $name: $accepted", ({ data, accepted }) => {
    const { source, events } = watchWorkspace();
    source.emit("message", JSON.stringify(data));
    expect(events).toEqual(accepted ? [data] : []);
  });

  it("drops data that is not JSON and events sent under a name", () => {
    const { source, events } = watchWorkspace();
    source.emit("message", "workspace.sync");
    source.emit("workspace", JSON.stringify({ kind: "workspace.project.updated", project_id: "p1" }));
    expect(events).toEqual([]);
  });

  it("asks for one resync per interruption and one more at the reopening", () => {
    const { source, events, states } = watchWorkspace();
    source.open();
    source.fail({ closedForGood: false });
    source.fail({ closedForGood: false });
    source.fail({ closedForGood: false });
    expect(states).toEqual(["connected", "reconnecting", "reconnecting", "reconnecting"]);
    expect(events).toEqual([SYNC, SYNC]);
    source.open();
    expect(events).toEqual([SYNC, SYNC, SYNC]);
  });

  it("reports a stream closed for good as disconnected", () => {
    const { source, states } = watchWorkspace();
    source.fail({ closedForGood: true });
    expect(states).toEqual(["disconnected"]);
  });

  it("swallows a listener's failure on a received message", () => {
    const { source } = watchWorkspace(() => {
      throw new Error("listener broke");
    });
    expect(() => source.emit("message", JSON.stringify({ kind: "x", conversation_id: "c1" }))).not.toThrow();
  });

  it("reports disconnected when closed", () => {
    const { source, states, handle } = watchWorkspace();
    source.open();
    handle.close();
    expect(states).toEqual(["connected", "disconnected"]);
    expect(source.closeCalls).toBe(1);
  });
});
