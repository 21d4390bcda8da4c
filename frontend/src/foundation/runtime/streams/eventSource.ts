// The server-sent-events client as the streams use it: the page's EventSource, or a stand-in with its shape.

export interface StreamMessage {
  readonly data?: unknown;
}

export interface EventSourceLike {
  readonly readyState: number;
  onopen: ((event: Event) => void) | null;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  addEventListener(type: string, listener: (event: MessageEvent) => void): void;
  close(): void;
}

export type EventSourceFactory = (url: string) => EventSourceLike;

/** readyState of a stream that will not reconnect. */
export const EVENT_SOURCE_CLOSED = 2;

export const browserEventSource: EventSourceFactory = (url) => new EventSource(url);

/**
 * Whether an "error" event reports a transport failure. The error handler also receives server-sent events
 * named "error" (a run's failure), which carry data and say nothing about the connection.
 */
export function isTransportError(event: Event): boolean {
  return typeof (event as Partial<MessageEvent>).data !== "string";
}

/** The parsed JSON of a message's data, or undefined when it carries no JSON text. */
export function parseMessageData(event: StreamMessage): { value: unknown } | undefined {
  if (typeof event.data !== "string") return undefined;
  try {
    return { value: JSON.parse(event.data) as unknown };
  } catch {
    return undefined;
  }
}
