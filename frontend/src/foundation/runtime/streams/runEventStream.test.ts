// @vitest-environment node
import { runEventKinds, type RunEvent } from "../records/runEvents";
import { createRuntimeClient } from "../runtimeClient";
import { fakeEventSources } from "../testing/fakeEventSource";

function watchRun() {
  const { sources, openEventSource } = fakeEventSources();
  const received: RunEvent[] = [];
  const handle = createRuntimeClient({ openEventSource }).events("r1", (event) => received.push(event));
  const source = sources[0]!;
  return { source, received, handle };
}

const END = { kind: "end", sequence: null, payload: {} };

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("run event stream", () => {
  it("opens the run's stream and listens to every kind in order", () => {
    const { source } = watchRun();
    expect(source.url).toBe("http://127.0.0.1:8767/runs/r1/events");
    expect(source.listenerTypes).toEqual([...runEventKinds]);
  });

  it.each([
    { name: "a named event as kind, sequence and payload", kind: "assistant_delta", data: '{"sequence":4,"payload":{"text":"Hi"}}', delivered: [{ kind: "assistant_delta", sequence: 4, payload: { text: "Hi" } }] },
    { name: "a text sequence as null and a list payload as empty", kind: "tool.started", data: '{"sequence":"4","payload":[]}', delivered: [{ kind: "tool.started", sequence: null, payload: {} }] },
    { name: "other members dropped", kind: "completed", data: '{"sequence":9,"payload":{},"run_id":"r1"}', delivered: [{ kind: "completed", sequence: 9, payload: {} }] },
    { name: "an end with data {} as the end event", kind: "end", data: "{}", delivered: [END] },
    { name: "an end with data null as the end event", kind: "end", data: "null", delivered: [END] },
    { name: "data that is a list as nothing", kind: "tool.started", data: "[1,2]", delivered: [] },
    { name: "data that is not JSON as nothing", kind: "assistant_delta", data: "Hi there", delivered: [] },
    { name: "an end whose data is not JSON as nothing", kind: "end", data: "bye", delivered: [] },
    { name: "an unnamed message as nothing", kind: "message", data: '{"sequence":1,"payload":{}}', delivered: [] },
    { name: "an event of another name as nothing", kind: "heartbeat", data: '{"sequence":1,"payload":{}}', delivered: [] },
  ])("delivers $name", ({ kind, data, delivered }) => {
    const { source, received } = watchRun();
    source.open();
    source.emit(kind, data);
    expect(received).toEqual(delivered);
  });

  it("hands the runtime's own end on without closing the stream", () => {
    const { source, received } = watchRun();
    source.emit("end", "{}");
    expect(received).toEqual([END]);
    expect(source.closeCalls).toBe(0);
  });

  it("delivers the runtime's error event without taking it for a lost connection", () => {
    const { source, received } = watchRun();
    source.open();
    source.emit("error", '{"sequence":5,"payload":{"message":"Model unreachable"}}');
    vi.advanceTimersByTime(60_000);
    expect(received).toEqual([{ kind: "error", sequence: 5, payload: { message: "Model unreachable" } }]);
  });

  it("reports a refused stream (404) as exactly one end at once", () => {
    const { source, received } = watchRun();
    source.fail({ closedForGood: true });
    source.fail({ closedForGood: true });
    vi.advanceTimersByTime(60_000);
    expect(received).toEqual([END]);
  });

  it("ends once, 8 s after the last error, while retries keep failing less than 8 s apart and then succeed", () => {
    const { source, received } = watchRun();
    source.open();
    for (let attempt = 0; attempt < 4; attempt += 1) {
      source.fail({ closedForGood: false });
      vi.advanceTimersByTime(3000);
    }
    source.open();
    vi.advanceTimersByTime(4999);
    expect(received).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(received).toEqual([END]);
    vi.advanceTimersByTime(60_000);
    expect(received).toEqual([END]);
    expect(source.closeCalls).toBe(1);
  });

  it("stays open when an event arrives within the grace period", () => {
    const { source, received } = watchRun();
    source.fail({ closedForGood: false });
    source.open();
    vi.advanceTimersByTime(5000);
    source.emit("run.status", '{"sequence":2,"payload":{"status":"running"}}');
    vi.advanceTimersByTime(60_000);
    expect(received).toEqual([{ kind: "run.status", sequence: 2, payload: { status: "running" } }]);
  });

  it("delivers nothing after close, not even from a grace period already running", () => {
    const { source, received, handle } = watchRun();
    source.fail({ closedForGood: false });
    handle.close();
    source.emit("completed", '{"sequence":3,"payload":{}}');
    source.fail({ closedForGood: true });
    vi.advanceTimersByTime(60_000);
    expect(received).toEqual([]);
    expect(source.closeCalls).toBe(1);
  });
});
