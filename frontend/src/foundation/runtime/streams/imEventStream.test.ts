// @vitest-environment node
import { validSnapshot } from "../records/testRecords";
import { createRuntimeClient } from "../runtimeClient";
import { fakeEventSources } from "../testing/fakeEventSource";
import type { ImStreamSignal } from "./imEventStream";

const statusEvent = (sequence: number, instance = "i1") => ({
  kind: "im.bindings.changed",
  sequence,
  instance_id: instance,
  conversation_id: "c1",
  snapshot: validSnapshot(),
});

function watchIm() {
  const { sources, openEventSource } = fakeEventSources();
  const received: ImStreamSignal[] = [];
  createRuntimeClient({ openEventSource }).imEvents((event) => received.push(event));
  const source = sources[0]!;
  const send = (data: unknown) => source.emit("message", typeof data === "string" ? data : JSON.stringify(data));
  const sequences = () => received.map((event) => (event === null ? null : event.sequence));
  return { source, received, send, sequences };
}

describe("IM event stream", () => {
  it("asks for a resync at every opening and every error", () => {
    const { source, received } = watchIm();
    expect(source.url).toBe("http://127.0.0.1:8767/im/events");
    source.open();
    source.fail({ closedForGood: false });
    source.fail({ closedForGood: false });
    source.open();
    expect(received).toEqual([null, null, null, null]);
  });

  it("delivers events in sequence and a resync before a gap", () => {
    const { send, sequences } = watchIm();
    [1, 2, 4].forEach((sequence) => send(statusEvent(sequence)));
    expect(sequences()).toEqual([1, 2, null, 4]);
  });

  it("asks for a resync before an event of a new runtime instance", () => {
    const { send, sequences } = watchIm();
    send(statusEvent(7));
    send(statusEvent(1, "i2"));
    expect(sequences()).toEqual([7, null, 1]);
  });

  it("ignores a valid message of another kind", () => {
    const { send, sequences } = watchIm();
    send(statusEvent(2));
    send({ kind: "im.channel.changed", sequence: 99 });
    send(statusEvent(3));
    expect(sequences()).toEqual([2, 3]);
  });

  it("turns a malformed message into a resync and keeps the expected sequence", () => {
    const { send, sequences } = watchIm();
    send(statusEvent(1));
    send("not json");
    send({ ...statusEvent(2), snapshot: {} });
    send(statusEvent(2));
    expect(sequences()).toEqual([1, null, null, 2]);
  });

  it("asks for a resync when a listener fails on an event", () => {
    const { sources, openEventSource } = fakeEventSources();
    const received: ImStreamSignal[] = [];
    createRuntimeClient({ openEventSource }).imEvents((event) => {
      received.push(event);
      if (event !== null) throw new Error("listener broke");
    });
    sources[0]!.emit("message", JSON.stringify(statusEvent(1)));
    expect(received.map((event) => event?.sequence ?? null)).toEqual([1, null]);
  });
});
