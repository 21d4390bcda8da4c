// One connection per run, shared by every reader of the run's events. The controller's watch and each
// active run's timeline read the same stream; with one connection each, a few active runs would take
// every connection the browser keeps per host and the page's ordinary requests would wait.
import { RuntimeClient, type RunEvent, type StreamHandle } from "../../foundation/runtime";

export type RunEventListener = (event: RunEvent) => void;
export type OpenRunEvents = (runId: string, listener: RunEventListener) => StreamHandle;

interface Subscriber {
  listener: RunEventListener;
  /** The connection it hears now; a subscriber of an ended connection moves to the run's next one. */
  stream: SharedStream;
}

interface SharedStream {
  handle: StreamHandle | null;
  /** The run's stream has ended: its connection is closed, so that the client does not open it again. */
  over: boolean;
  received: RunEvent[];
  subscribers: Set<Subscriber>;
}

/**
 * A subscriber first gets the events the connection has already received, in order, then the new ones.
 * The connection closes with its last subscriber, and as soon as it ends (the runtime's "end" after the
 * run's last event, or the synthetic one): left open, the stream client would open the finished run's
 * stream again every few seconds for as long as any reader stayed. An ended connection is replaced by a
 * new one for the next subscriber, and the subscribers still open on it move to that one, so a reader that
 * did not reconnect itself (an open timeline) follows the run again when the watch does.
 */
export function createRunStreamHub(open: OpenRunEvents) {
  const streams = new Map<string, SharedStream>();
  const ended = new Map<string, SharedStream>();

  function connect(runId: string): SharedStream {
    const stream: SharedStream = { handle: null, over: false, received: [], subscribers: new Set() };
    streams.set(runId, stream);
    const previous = ended.get(runId);
    ended.delete(runId);
    for (const subscriber of previous?.subscribers ?? []) {
      subscriber.stream = stream;
      stream.subscribers.add(subscriber);
    }
    stream.handle = open(runId, (event) => {
      stream.received.push(event);
      // A connection that ended serves nobody new.
      if (event.kind === "end" && streams.get(runId) === stream) {
        streams.delete(runId);
        ended.set(runId, stream);
      }
      for (const subscriber of [...stream.subscribers]) {
        if (subscriber.stream === stream && stream.subscribers.has(subscriber)) subscriber.listener(event);
      }
      if (event.kind === "end" && !stream.over) {
        stream.over = true;
        stream.handle?.close();
      }
    });
    // An end delivered while the stream was being opened.
    if (stream.over) stream.handle.close();
    return stream;
  }

  return {
    subscribe(runId: string, listener: RunEventListener): StreamHandle {
      const stream = streams.get(runId) ?? connect(runId);
      const subscriber: Subscriber = { listener, stream };
      stream.subscribers.add(subscriber);
      for (const event of [...stream.received]) {
        if (subscriber.stream !== stream || !stream.subscribers.has(subscriber)) break;
        listener(event);
      }
      return {
        close() {
          const current = subscriber.stream;
          if (!current.subscribers.delete(subscriber) || current.subscribers.size > 0) return;
          if (streams.get(runId) === current) streams.delete(runId);
          if (ended.get(runId) === current) ended.delete(runId);
          current.handle?.close();
        },
      };
    },
  };
}

export type RunStreamHub = ReturnType<typeof createRunStreamHub>;

/** The page's hub over the runtime client's run streams. */
export const runStreamHub: RunStreamHub = createRunStreamHub((runId, listener) => RuntimeClient.events(runId, listener));
