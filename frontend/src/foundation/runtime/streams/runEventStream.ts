// The event stream of one run: named events handed to one callback, ended by one synthetic "end" when the
// connection is refused for good or stays broken past the grace period.
import { runStreamGraceMs } from "../connection";
import { normalizeRunEvent, type RunEvent, runEventKinds } from "../records/runEvents";
import { EVENT_SOURCE_CLOSED, type EventSourceLike, isTransportError, parseMessageData } from "./eventSource";

export interface StreamHandle {
  close(): void;
}

export function openRunEventStream(source: EventSourceLike, onEvent: (event: RunEvent) => void): StreamHandle {
  let finished = false;
  let graceTimer: ReturnType<typeof setTimeout> | null = null;

  const cancelGrace = () => {
    if (graceTimer !== null) clearTimeout(graceTimer);
    graceTimer = null;
  };

  const stop = () => {
    finished = true;
    cancelGrace();
    if (source.readyState !== EVENT_SOURCE_CLOSED) source.close();
  };

  const finish = () => {
    if (finished) return;
    stop();
    onEvent({ kind: "end", sequence: null, payload: {} });
  };

  for (const kind of runEventKinds) {
    source.addEventListener(kind, (message) => {
      // A transport error also arrives under the name "error", without data; onerror handles it.
      if (finished || isTransportError(message)) return;
      cancelGrace();
      const parsed = parseMessageData(message);
      const event = parsed === undefined ? null : normalizeRunEvent(kind, parsed.value);
      if (event !== null) onEvent(event);
    });
  }

  source.onerror = (event) => {
    if (finished || !isTransportError(event)) return;
    cancelGrace();
    if (source.readyState === EVENT_SOURCE_CLOSED) {
      finish();
      return;
    }
    // The client reconnects by itself; give up when no event arrives within the grace period.
    graceTimer = setTimeout(finish, runStreamGraceMs);
  };

  return { close: stop };
}
