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

export interface RuntimeEventHub {
  subscribeRuntimeEvents(listener: Listener<WorkspaceEvent>): () => void;
  subscribeConnectionState(listener: Listener<ConnectionState>): () => void;
}

export function createRuntimeEventHub(
  runtimeEvents: (onEvent: Listener<WorkspaceEvent>, onState: Listener<ConnectionState>) => StreamHandle,
): RuntimeEventHub {
  const runtimeEventListeners = new Set<Listener<WorkspaceEvent>>();
  const connectionStateListeners = new Set<Listener<ConnectionState>>();
  let stream: StreamHandle | null = null;
  let runtimeConnectionState: ConnectionState = "disconnected";

  const publishRuntimeEvent = (event: WorkspaceEvent) => publishTo(runtimeEventListeners, event);
  const publishConnectionState = (state: ConnectionState) => {
    runtimeConnectionState = state;
    publishTo(connectionStateListeners, state);
  };

  return {
    subscribeRuntimeEvents(listener) {
      runtimeEventListeners.add(listener);
      stream ??= openOrNone(() => runtimeEvents(publishRuntimeEvent, publishConnectionState));
      return () => {
        runtimeEventListeners.delete(listener);
        if (runtimeEventListeners.size === 0 && stream !== null) {
          const closing = stream;
          stream = null;
          closing.close();
        }
      };
    },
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
  const imEventListeners = new Set<Listener<ImStreamSignal>>();
  let stream: StreamHandle | null = null;
  const publish = (event: ImStreamSignal) => publishTo(imEventListeners, event);

  return {
    subscribeImEvents(listener) {
      imEventListeners.add(listener);
      stream ??= openOrNone(() => imEvents(publish));
      return () => {
        imEventListeners.delete(listener);
        if (imEventListeners.size === 0 && stream !== null) {
          const closing = stream;
          stream = null;
          closing.close();
        }
      };
    },
  };
}
