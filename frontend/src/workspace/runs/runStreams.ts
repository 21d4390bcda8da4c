// One connection per run, shared by every reader of the run's events. The controller's watch and each
// active run's timeline read the same stream; with one connection each, a few active runs would take
// every connection the browser keeps per host and the page's ordinary requests would wait.
import { RuntimeClient, type RunEvent, type StreamHandle } from "../../foundation/runtime";

export type RunEventListener = (event: RunEvent) => void;
export type OpenRunEvents = (runId: string, listener: RunEventListener) => StreamHandle;

interface SharedStream {
  handle: StreamHandle | null;
  received: RunEvent[];
  listeners: Set<RunEventListener>;
}

/**
 * A subscriber first gets the events the connection has already received, in order, then the new ones.
 * The connection closes with its last subscriber; one that ended (its synthetic "end") is replaced by a
 * new connection for the next subscriber.
 */
export function createRunStreamHub(open: OpenRunEvents) {
  const streams = new Map<string, SharedStream>();

  function connect(runId: string): SharedStream {
    const stream: SharedStream = { handle: null, received: [], listeners: new Set() };
    streams.set(runId, stream);
    stream.handle = open(runId, (event) => {
      stream.received.push(event);
      // A connection that ended serves nobody new; it has already closed itself.
      if (event.kind === "end" && streams.get(runId) === stream) streams.delete(runId);
      for (const listener of [...stream.listeners]) {
        if (stream.listeners.has(listener)) listener(event);
      }
    });
    return stream;
  }

  return {
    subscribe(runId: string, listener: RunEventListener): StreamHandle {
      const stream = streams.get(runId) ?? connect(runId);
      stream.listeners.add(listener);
      for (const event of [...stream.received]) {
        if (!stream.listeners.has(listener)) break;
        listener(event);
      }
      return {
        close() {
          if (!stream.listeners.delete(listener) || stream.listeners.size > 0) return;
          if (streams.get(runId) === stream) streams.delete(runId);
          stream.handle?.close();
        },
      };
    },
  };
}

export type RunStreamHub = ReturnType<typeof createRunStreamHub>;

/** The page's hub over the runtime client's run streams. */
export const runStreamHub: RunStreamHub = createRunStreamHub((runId, listener) => RuntimeClient.events(runId, listener));
