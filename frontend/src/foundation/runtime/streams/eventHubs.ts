// Hubs that share one workspace stream and one IM stream among any number of listeners: the stream opens
// with the first listener and closes with the last.
import type { ImStreamSignal } from "./imEventStream";
import type { StreamHandle } from "./runEventStream";
import type { ConnectionState, WorkspaceEvent } from "./workspaceEventStream";

type Listener<T> = (value: T) => void;

function publishTo<T>(listeners: Set<Listener<T>>, value: T): void {
  // A copy, so that listeners added or removed during delivery do not change it.
  for (const listener of [...listeners]) listener(value);
}

function openOrNone(open: () => StreamHandle): StreamHandle | null {
  try {
    return open();
  } catch (error) {
    console.error(error);
    return null;
  }
}

/** Subscribes listeners to one stream that `open` opens with the first of them and that closes with the last. */
function sharedStream<T>(open: (publish: Listener<T>) => StreamHandle): (listener: Listener<T>) => () => void {
  const listeners = new Set<Listener<T>>();
  const publish = (value: T) => publishTo(listeners, value);
  let stream: StreamHandle | null = null;
  return (listener) => {
    listeners.add(listener);
    stream ??= openOrNone(() => open(publish));
    return () => {
      listeners.delete(listener);
      if (listeners.size === 0 && stream !== null) {
        const closing = stream;
        stream = null;
        closing.close();
      }
    };
  };
}

export interface RuntimeEventHub {
  subscribeRuntimeEvents(listener: Listener<WorkspaceEvent>): () => void;
  subscribeConnectionState(listener: Listener<ConnectionState>): () => void;
}

export function createRuntimeEventHub(
  runtimeEvents: (onEvent: Listener<WorkspaceEvent>, onState: Listener<ConnectionState>) => StreamHandle,
): RuntimeEventHub {
  const connectionStateListeners = new Set<Listener<ConnectionState>>();
  let runtimeConnectionState: ConnectionState = "disconnected";

  const publishConnectionState = (state: ConnectionState) => {
    runtimeConnectionState = state;
    publishTo(connectionStateListeners, state);
  };

  return {
    subscribeRuntimeEvents: sharedStream<WorkspaceEvent>((publish) => runtimeEvents(publish, publishConnectionState)),
    subscribeConnectionState(listener) {
      connectionStateListeners.add(listener);
      listener(runtimeConnectionState);
      return () => {
        connectionStateListeners.delete(listener);
      };
    },
  };
}

export interface ImEventHub {
  subscribeImEvents(listener: Listener<ImStreamSignal>): () => void;
}

export function createImEventHub(imEvents: (onEvent: Listener<ImStreamSignal>) => StreamHandle): ImEventHub {
  return { subscribeImEvents: sharedStream(imEvents) };
}
