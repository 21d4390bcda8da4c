// A stand-in for the shell bridge in component tests: every command waits for the test's answer, and
// events reach the listeners the page subscribed.
import type { ShellEvent } from "../../../foundation/shellBridge";

interface PendingCall {
  cmd: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

export interface FakeShell {
  calls: PendingCall[];
  /** Commands other than the event plugin's, as "cmd" or "cmd label". */
  commands(): string[];
  /** The calls of one command still waiting for an answer, oldest first. */
  pending(cmd: string): PendingCall[];
  /** Answers every waiting call of the command (all commands when none is given) with null. */
  answerAll(cmd?: string): void;
  emit(event: string, payload: unknown): void;
  /** Subscriptions still in place, by event. */
  listenerCount(event: string): number;
  /** Holds every "listen" until released. */
  holdListens(): void;
  releaseListens(): void;
  remove(): void;
}

export function installFakeShell(): FakeShell {
  const callbacks = new Map<number, (event: ShellEvent<unknown>) => void>();
  const listeners = new Map<number, { event: string; handler: number }>();
  const answered = new WeakSet<PendingCall>();
  let heldListens: (() => void)[] | null = null;
  let nextId = 1;
  const calls: PendingCall[] = [];

  const invoke = (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    if (cmd === "plugin:event|listen") {
      const id = nextId++;
      const subscribe = () => listeners.set(id, { event: String(args.event), handler: Number(args.handler) });
      if (heldListens === null) {
        subscribe();
        return Promise.resolve(id);
      }
      return new Promise((resolve) => heldListens!.push(() => (subscribe(), resolve(id))));
    }
    if (cmd === "plugin:event|unlisten") {
      listeners.delete(Number(args.eventId));
      return Promise.resolve(null);
    }
    return new Promise((resolve, reject) => {
      const call: PendingCall = {
        cmd,
        args,
        resolve: (value) => (answered.add(call), resolve(value)),
        reject: (reason) => (answered.add(call), reject(reason)),
      };
      calls.push(call);
    });
  };

  window.__QUILLMERE_SHELL__ = {
    invoke,
    transformCallback(callback) {
      const id = nextId++;
      callbacks.set(id, callback);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
  };

  const pending = (cmd: string) => calls.filter((call) => call.cmd === cmd && !answered.has(call));
  return {
    calls,
    commands: () => calls.map((call) => (call.args.label === undefined ? call.cmd : `${call.cmd} ${String(call.args.label)}`)),
    pending,
    answerAll(cmd) {
      calls.filter((call) => (cmd === undefined || call.cmd === cmd) && !answered.has(call)).forEach((call) => call.resolve(null));
    },
    emit(event, payload) {
      for (const [id, listener] of listeners) {
        if (listener.event === event) callbacks.get(listener.handler)?.({ event, id, payload });
      }
    },
    listenerCount: (event) => [...listeners.values()].filter((listener) => listener.event === event).length,
    holdListens() {
      heldListens = [];
    },
    releaseListens() {
      const held = heldListens ?? [];
      heldListens = null;
      held.forEach((release) => release());
    },
    remove() {
      delete window.__QUILLMERE_SHELL__;
    },
  };
}

/** A ResizeObserver and animation frames the test drives by hand. */
export function installManualFrames() {
  const observers = new Set<() => void>();
  const frames = new Map<number, FrameRequestCallback>();
  let nextFrame = 1;
  vi.stubGlobal(
    "ResizeObserver",
    class {
      private readonly notify: () => void;
      constructor(callback: ResizeObserverCallback) {
        this.notify = () => callback([], this as unknown as ResizeObserver);
      }
      observe() {
        observers.add(this.notify);
      }
      disconnect() {
        observers.delete(this.notify);
      }
      unobserve() {}
    },
  );
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
    frames.set(nextFrame, callback);
    return nextFrame++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => frames.delete(id));
  return {
    resize: () => observers.forEach((notify) => notify()),
    runFrames() {
      const due = [...frames.values()];
      frames.clear();
      due.forEach((callback) => callback(0));
    },
  };
}
