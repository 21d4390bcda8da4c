// The IM stream: binding snapshots, with the resync signal (null) on every opening and error, before an
// event from a new runtime instance or after a gap in the sequence, and for a message it cannot read.
import { type ImStatusEvent, readImStatusEvent } from "../records/imBindings";
import { type EventSourceLike, isTransportError, parseMessageData, type StreamMessage } from "./eventSource";
import type { StreamHandle } from "./runEventStream";

export type ImStreamSignal = ImStatusEvent | null;

export function openImEventStream(source: EventSourceLike, onEvent: (event: ImStreamSignal) => void): StreamHandle {
  let lastInstance: string | null = null;
  let lastSequence: number | null = null;

  const readEvent = (message: StreamMessage): ImStatusEvent | null | "unreadable" => {
    const parsed = parseMessageData(message);
    if (parsed === undefined) return "unreadable";
    try {
      return readImStatusEvent(parsed.value);
    } catch {
      return "unreadable";
    }
  };

  source.onopen = () => onEvent(null);
  source.onerror = (event) => {
    if (isTransportError(event)) onEvent(null);
  };
  source.onmessage = (message) => {
    const event = readEvent(message);
    try {
      if (event === "unreadable") {
        onEvent(null);
        return;
      }
      if (event === null) return;
      const gap = lastSequence !== null && event.sequence !== lastSequence + 1;
      if ((lastInstance !== null && lastInstance !== event.instance_id) || gap) onEvent(null);
      lastInstance = event.instance_id;
      lastSequence = event.sequence;
      onEvent(event);
    } catch {
      // A listener failed on this message: ask everyone to resynchronise instead.
      onEvent(null);
    }
  };

  return { close: () => source.close() };
}
