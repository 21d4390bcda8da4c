// A fake of the bridge object the shell injects: it answers commands from a table, keeps the answers a
// test settles later, refuses with plain error texts and delivers events to the listeners the page
// subscribed, as the shell does. The browser tests install the same fake in their pages.
import type { ShellBridgeObject, ShellEvent } from "../shellBridge";

/**
 * How the fake answers one command:
 * - a JSON value, which is the answer;
 * - `shellRefusal(text)`, which refuses the command with that text;
 * - `heldAnswer`, which keeps the call waiting until the test settles it;
 * - a function of the command's arguments, whose result is the answer and whose thrown text the refusal.
 */
export type FakeAnswer = unknown;

/** An answer, or a held call's outcome, that refuses the command with the shell's plain error text. */
export const shellRefusal = (text: string) => ({ qmShellRefusal: text });

/** An answer that keeps the call waiting until the test settles it. */
export const heldAnswer = { qmShellHeld: true } as const;

/** One call of `invoke`, as the shell receives it. */
export interface ShellInvocation {
  cmd: string;
  args: Record<string, unknown>;
}

/** A call waiting on a held answer. */
export interface HeldCall extends ShellInvocation {
  resolve(value: unknown): void;
  /** Refuses the call with the shell's plain error text. */
  reject(text: string): void;
}

export interface FakeShellBridgeOptions {
  /** Answers by command name. */
  answers?: Record<string, FakeAnswer>;
  /** The answer to a command the table lacks; by default the shell's refusal of an unknown command. */
  fallback?: FakeAnswer;
}

/** The fake and what happened to it. Its methods keep no `this`, so they may be passed around alone. */
export interface FakeShellBridge {
  /** The object the page finds at `window.__QUILLMERE_SHELL__`. */
  bridge: ShellBridgeObject;
  /** Every invocation in order, event subscriptions included. */
  invocations: ShellInvocation[];
  /** The invocations other than event subscriptions. */
  commandCalls(): ShellInvocation[];
  /** The names of the commands sent, event subscriptions left out. */
  commands(): string[];
  /** Replaces the answer of one command for the calls that follow. */
  setAnswer(cmd: string, answer: FakeAnswer): void;
  /** Delivers an event to every listener of its name. */
  emit(event: string, payload: unknown): void;
  /** Subscriptions still in place for `event`. */
  listenerCount(event: string): number;
  /** Callbacks the page registered and has not unregistered. */
  callbackCount(): number;
  /** The calls waiting on a held answer (of `cmd`, or all), oldest first. */
  held(cmd?: string): HeldCall[];
  /** Settles the oldest held call of `cmd` with a value or `shellRefusal(text)`; false when none waits. */
  settle(cmd: string, outcome: unknown): boolean;
  /** Settles every held call (of `cmd`, or all) with `outcome`, null by default. */
  settleAll(cmd?: string, outcome?: unknown): void;
  /** The next call of `cmd` is refused with `text`. */
  failNext(cmd: string, text: string): void;
  /** Every call of `cmd` from now on waits, before it is answered, until `release(cmd)`. */
  hold(cmd: string): void;
  release(cmd: string): void;
}

/**
 * Makes a fake bridge. NB: the browser tests copy this function's text into the page, so it must not
 * reach anything outside itself, not even the markers above, which it spells out.
 */
export function createFakeShellBridge({ answers = {}, fallback }: FakeShellBridgeOptions = {}): FakeShellBridge {
  const current: Record<string, FakeAnswer> = { ...answers };
  const callbacks = new Map<number, (event: ShellEvent<unknown>) => void>();
  const listeners = new Map<number, { event: string; handler: number }>();
  const heldCalls: HeldCall[] = [];
  const failures = new Map<string, string>();
  const holds = new Map<string, (() => void)[]>();
  let nextCallbackId = 1;
  let nextEventId = 1;

  const isMarked = (answer: unknown, marker: string): answer is Record<string, unknown> =>
    typeof answer === "object" && answer !== null && marker in answer;
  const outcomeOf = (answer: unknown): Promise<unknown> =>
    isMarked(answer, "qmShellRefusal") ? Promise.reject(String(answer.qmShellRefusal)) : Promise.resolve(answer);
  const isEventCommand = (cmd: string) => cmd.startsWith("plugin:event|");

  const answerOf = (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    const known = Object.hasOwn(current, cmd);
    if (!known && fallback === undefined) return Promise.reject(`Command ${cmd} not found`);
    let answer = known ? current[cmd] : fallback;
    if (typeof answer === "function") {
      try {
        answer = (answer as (args: Record<string, unknown>) => unknown)(args);
      } catch (refusal) {
        return Promise.reject(refusal);
      }
    }
    if (!isMarked(answer, "qmShellHeld")) return outcomeOf(answer);
    return new Promise((resolve, reject) => {
      const call: HeldCall = {
        cmd,
        args,
        resolve(value) {
          if (forget(call)) resolve(value);
        },
        reject(text) {
          if (forget(call)) reject(text);
        },
      };
      heldCalls.push(call);
    });
  };
  const forget = (call: HeldCall) => {
    const at = heldCalls.indexOf(call);
    if (at >= 0) heldCalls.splice(at, 1);
    return at >= 0;
  };
  const settleWith = (call: HeldCall, outcome: unknown) =>
    isMarked(outcome, "qmShellRefusal") ? call.reject(String(outcome.qmShellRefusal)) : call.resolve(outcome);

  const eventCommand = (cmd: string, args: Record<string, unknown>): unknown => {
    if (cmd === "plugin:event|listen") {
      const eventId = nextEventId++;
      listeners.set(eventId, { event: String(args.event), handler: Number(args.handler) });
      return eventId;
    }
    if (cmd === "plugin:event|unlisten") {
      listeners.delete(Number(args.eventId));
      return null;
    }
    throw `Command ${cmd} is not available on this platform`;
  };

  const respond = (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    const failure = failures.get(cmd);
    if (failure !== undefined) {
      failures.delete(cmd);
      return Promise.reject(failure);
    }
    if (!isEventCommand(cmd)) return answerOf(cmd, args);
    try {
      return Promise.resolve(eventCommand(cmd, args));
    } catch (refusal) {
      return Promise.reject(refusal);
    }
  };

  const invocations: ShellInvocation[] = [];
  // Not an async function: an answer given at once reaches the caller without extra turns of the microtask queue.
  const invoke = (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    invocations.push({ cmd, args });
    const waiting = holds.get(cmd);
    if (!waiting) return respond(cmd, args);
    return new Promise<void>((resume) => waiting.push(resume)).then(() => respond(cmd, args));
  };

  const commandCalls = () => invocations.filter((call) => !isEventCommand(call.cmd));
  const held = (cmd?: string) => heldCalls.filter((call) => cmd === undefined || call.cmd === cmd);
  return {
    bridge: {
      invoke,
      transformCallback(callback) {
        const id = nextCallbackId++;
        callbacks.set(id, callback);
        return id;
      },
      unregisterCallback(id) {
        callbacks.delete(id);
      },
    },
    invocations,
    commandCalls,
    commands: () => commandCalls().map((call) => call.cmd),
    setAnswer(cmd, answer) {
      current[cmd] = answer;
    },
    emit(event, payload) {
      for (const [id, listener] of listeners) {
        if (listener.event === event) callbacks.get(listener.handler)?.({ event, id, payload });
      }
    },
    listenerCount: (event) => [...listeners.values()].filter((listener) => listener.event === event).length,
    callbackCount: () => callbacks.size,
    held,
    settle(cmd, outcome) {
      const call = held(cmd)[0];
      if (call) settleWith(call, outcome);
      return call !== undefined;
    },
    settleAll(cmd, outcome = null) {
      held(cmd).forEach((call) => settleWith(call, outcome));
    },
    failNext: (cmd, text) => void failures.set(cmd, text),
    hold: (cmd) => void holds.set(cmd, []),
    release(cmd) {
      const waiting = holds.get(cmd) ?? [];
      holds.delete(cmd);
      waiting.forEach((resume) => resume());
    },
  };
}

/** Installs a fake bridge as `window.__QUILLMERE_SHELL__` for a unit test. */
export function installFakeShellBridge(options: FakeShellBridgeOptions = {}): FakeShellBridge {
  const fake = createFakeShellBridge(options);
  window.__QUILLMERE_SHELL__ = fake.bridge;
  return fake;
}

/** Leaves the page outside the shell again. */
export function removeFakeShellBridge(): void {
  delete window.__QUILLMERE_SHELL__;
}
