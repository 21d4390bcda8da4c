// A stand-in for the shell's bridge object in unit tests: answers commands from a table and delivers
// events to the listeners the page registered, as the shell does.
import type { ShellBridgeObject, ShellEvent } from "../../foundation/shellBridge";

/** An answer: a value, a refusal with the shell's plain text, or a function for answers held by the test. */
export type FakeAnswer = unknown;
export const refusal = (text: string) => ({ refusal: text });

export interface FakeUpdateShell {
  /** The commands sent, event subscriptions left out. */
  commands(): string[];
  invocations: { command: string; args: Record<string, unknown> }[];
  listenerCount(event: string): number;
  emit(event: string, payload: unknown): void;
  answers: Record<string, FakeAnswer>;
}

export function installFakeUpdateShell(answers: Record<string, FakeAnswer>): FakeUpdateShell {
  const callbacks = new Map<number, (event: ShellEvent<unknown>) => void>();
  const listeners = new Map<number, { event: string; handler: number }>();
  const invocations: FakeUpdateShell["invocations"] = [];
  let nextId = 1;
  const fake: FakeUpdateShell = {
    answers,
    invocations,
    commands: () => invocations.map((call) => call.command).filter((command) => !command.startsWith("plugin:event|")),
    listenerCount: (event) => [...listeners.values()].filter((listener) => listener.event === event).length,
    emit(event, payload) {
      for (const [id, listener] of listeners) {
        if (listener.event === event) callbacks.get(listener.handler)?.({ event, id, payload });
      }
    },
  };
  const shell: ShellBridgeObject = {
    async invoke(command, args) {
      invocations.push({ command, args });
      if (command === "plugin:event|listen") {
        const id = nextId++;
        listeners.set(id, { event: String(args.event), handler: Number(args.handler) });
        return id;
      }
      if (command === "plugin:event|unlisten") {
        listeners.delete(Number(args.eventId));
        return null;
      }
      if (!Object.hasOwn(fake.answers, command)) throw `Command ${command} not found`;
      let answer = fake.answers[command];
      if (typeof answer === "function") answer = await (answer as () => unknown)();
      if (typeof answer === "object" && answer !== null && "refusal" in answer) throw (answer as { refusal: string }).refusal;
      return answer;
    },
    transformCallback(callback) {
      const id = nextId++;
      callbacks.set(id, callback);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
  };
  window.__QUILLMERE_SHELL__ = shell;
  return fake;
}

export function removeFakeUpdateShell(): void {
  delete window.__QUILLMERE_SHELL__;
}
