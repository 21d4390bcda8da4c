import type { RunEvent } from "../../foundation/runtime";
import { openRunEventStream } from "../../foundation/runtime/streams/runEventStream";
import { FakeEventSource } from "../../foundation/runtime/testing/fakeEventSource";
import { createRunStreamHub } from "./runStreams";

/** A hub over real run streams whose event sources the test drives. */
function hubOverFakes() {
  const sources: FakeEventSource[] = [];
  const hub = createRunStreamHub((runId, listener) => {
    const source = new FakeEventSource(`/runs/${runId}/events`);
    sources.push(source);
    return openRunEventStream(source, listener);
  });
  return { hub, sources };
}

function recorder() {
  const events: string[] = [];
  return { events, listener: (event: RunEvent) => events.push(`${event.kind}:${event.sequence ?? "-"}`) };
}

const delta = (source: FakeEventSource, sequence: number) =>
  source.emit("assistant_delta", JSON.stringify({ sequence, payload: { text: `t${sequence}` } }));

describe("the run stream hub", () => {
  it("serves two subscribers of a run from one connection", () => {
    const { hub, sources } = hubOverFakes();
    const first = recorder();
    const second = recorder();
    hub.subscribe("r1", first.listener);
    hub.subscribe("r1", second.listener);
    delta(sources[0]!, 1);
    expect(sources).toHaveLength(1);
    expect(first.events).toEqual(["assistant_delta:1"]);
    expect(second.events).toEqual(["assistant_delta:1"]);
  });

  it("gives a late subscriber the earlier events first, in order", () => {
    const { hub, sources } = hubOverFakes();
    hub.subscribe("r1", () => {});
    delta(sources[0]!, 1);
    delta(sources[0]!, 2);
    const late = recorder();
    hub.subscribe("r1", late.listener);
    delta(sources[0]!, 3);
    expect(late.events).toEqual(["assistant_delta:1", "assistant_delta:2", "assistant_delta:3"]);
  });

  it("closes the connection with its last subscriber, and a closed subscriber hears nothing more", () => {
    const { hub, sources } = hubOverFakes();
    const first = recorder();
    const one = hub.subscribe("r1", first.listener);
    const two = hub.subscribe("r1", () => {});
    one.close();
    delta(sources[0]!, 1);
    expect(first.events).toEqual([]);
    expect(sources[0]!.closeCalls).toBe(0);
    two.close();
    expect(sources[0]!.closeCalls).toBe(1);
    hub.subscribe("r1", () => {});
    expect(sources).toHaveLength(2);
  });

  it("opens a new connection for the next subscriber once one has ended, and moves the still open subscribers to it", () => {
    const { hub, sources } = hubOverFakes();
    const staying = recorder();
    const leaving = recorder();
    const stays = hub.subscribe("r1", staying.listener);
    const leaves = hub.subscribe("r1", leaving.listener);
    delta(sources[0]!, 1);
    sources[0]!.fail({ closedForGood: true });
    expect(staying.events).toEqual(["assistant_delta:1", "end:-"]);
    leaves.close();

    const next = recorder();
    const nextHandle = hub.subscribe("r1", next.listener);
    expect(sources).toHaveLength(2);
    expect(next.events).toEqual([]);
    delta(sources[1]!, 1);
    expect(next.events).toEqual(["assistant_delta:1"]);
    expect(staying.events).toEqual(["assistant_delta:1", "end:-", "assistant_delta:1"]);
    expect(leaving.events).toEqual(["assistant_delta:1", "end:-"]);

    // The moved subscriber belongs to the new connection: it stays open until the last of the two leaves.
    nextHandle.close();
    expect(sources[1]!.closeCalls).toBe(0);
    stays.close();
    expect(sources[1]!.closeCalls).toBe(1);
  });

  it("closes the connection when the runtime ends the run's stream, though a reader stays, and opens it again only for a new subscriber", () => {
    const { hub, sources } = hubOverFakes();
    const staying = recorder();
    hub.subscribe("r1", staying.listener);
    sources[0]!.open();
    delta(sources[0]!, 1);
    sources[0]!.emit("completed", JSON.stringify({ sequence: 2, payload: {} }));
    sources[0]!.emit("end", "{}");
    expect(staying.events).toEqual(["assistant_delta:1", "completed:2", "end:-"]);
    expect(sources[0]!.closeCalls).toBe(1);
    expect(sources).toHaveLength(1);

    hub.subscribe("r1", () => {});
    expect(sources).toHaveLength(2);
    delta(sources[1]!, 1);
    expect(staying.events).toEqual(["assistant_delta:1", "completed:2", "end:-", "assistant_delta:1"]);
  });

  it("moves nobody who left the ended connection", () => {
    const { hub, sources } = hubOverFakes();
    const left = recorder();
    hub.subscribe("r1", left.listener).close();
    const ended = recorder();
    const handle = hub.subscribe("r1", ended.listener);
    sources[1]!.fail({ closedForGood: true });
    handle.close();
    hub.subscribe("r1", () => {});
    delta(sources[2]!, 1);
    expect([left.events, ended.events]).toEqual([[], ["end:-"]]);
  });

  it("keeps the runs apart", () => {
    const { hub, sources } = hubOverFakes();
    const one = recorder();
    const two = recorder();
    hub.subscribe("r1", one.listener);
    hub.subscribe("r2", two.listener);
    delta(sources[1]!, 5);
    expect(sources.map((source) => source.url)).toEqual(["/runs/r1/events", "/runs/r2/events"]);
    expect(one.events).toEqual([]);
    expect(two.events).toEqual(["assistant_delta:5"]);
  });
});
