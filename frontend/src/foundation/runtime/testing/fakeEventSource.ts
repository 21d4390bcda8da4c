// A server-sent-events client driven by the test: open, deliver named or unnamed messages, fail.
import { EVENT_SOURCE_CLOSED, type EventSourceFactory, type EventSourceLike } from "../streams/eventSource";

export class FakeEventSource implements EventSourceLike {
  readyState = 0;
  onopen: ((event: Event) => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  readonly listenerTypes: string[] = [];
  closeCalls = 0;
  private readonly listeners = new Map<string, ((event: MessageEvent) => void)[]>();

  constructor(readonly url: string) {}

  addEventListener(type: string, listener: (event: MessageEvent) => void): void {
    this.listenerTypes.push(type);
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }

  close(): void {
    this.closeCalls += 1;
    this.readyState = EVENT_SOURCE_CLOSED;
  }

  open(): void {
    this.readyState = 1;
    this.onopen?.(new Event("open"));
  }

  /**
   * A server-sent message; "message" is the type of messages sent without an event name. As in browsers,
   * the handler properties receive events of their type, so a server-sent "error" also reaches onerror.
   */
  emit(type: string, data: string): void {
    const event = new MessageEvent(type, { data });
    for (const listener of this.listeners.get(type) ?? []) listener(event);
    if (type === "message") this.onmessage?.(event);
    if (type === "error") this.onerror?.(event);
  }

  /** A transport error, dispatched as the browser does: listeners of "error" first, then onerror. */
  fail({ closedForGood }: { closedForGood: boolean }): void {
    this.readyState = closedForGood ? EVENT_SOURCE_CLOSED : 0;
    const event = new Event("error") as MessageEvent;
    for (const listener of this.listeners.get("error") ?? []) listener(event);
    this.onerror?.(event);
  }
}

export function fakeEventSources(): { sources: FakeEventSource[]; openEventSource: EventSourceFactory } {
  const sources: FakeEventSource[] = [];
  return {
    sources,
    openEventSource: (url) => {
      const source = new FakeEventSource(url);
      sources.push(source);
      return source;
    },
  };
}
