/** What the test page finds at `window.__QUILLMERE_SHELL__`, and the recorder behind it. */
export interface ShellInvocation {
  cmd: string;
  args: unknown;
}

export interface ShellStandInOptions {
  /** Answers by command name; a command without one is refused with the shell's unknown-command text. */
  answers: Record<string, unknown>;
}

/** The recorder the stand-in keeps on the page, read and driven by the tests through `page.evaluate`. */
export interface ShellRecorder {
  invocations: ShellInvocation[];
  policyViolations: { directive: string; blockedUri: string; sample: string }[];
  /** Delivers an event to every listener of its name, as the shell does. */
  emit(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __QUILLMERE_E2E__: ShellRecorder;
  }
}

/** Runs in the page before any of its scripts (serialised by Playwright, so it must be self-contained):
 * installs a stand-in with the bridge's shape, which records every invocation and keeps event listeners,
 * and records every content-security-policy violation the browser reports. */
export function installShellStandIn({ answers }: ShellStandInOptions): void {
  const callbacks = new Map<number, (event: unknown) => void>();
  const listeners = new Map<number, { event: string; handler: number }>();
  let nextId = 1;
  const recorder: ShellRecorder = {
    invocations: [],
    policyViolations: [],
    emit(event, payload) {
      for (const [id, listener] of listeners) {
        if (listener.event === event) callbacks.get(listener.handler)?.({ event, id, payload });
      }
    },
  };

  document.addEventListener("securitypolicyviolation", (violation) => {
    recorder.policyViolations.push({
      directive: violation.effectiveDirective,
      blockedUri: violation.blockedURI,
      sample: violation.sample,
    });
  });

  const invoke = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    recorder.invocations.push({ cmd, args });
    if (cmd === "plugin:event|listen") {
      const id = nextId++;
      listeners.set(id, { event: String(args.event), handler: Number(args.handler) });
      return id;
    }
    if (cmd === "plugin:event|unlisten") {
      listeners.delete(Number(args.eventId));
      return null;
    }
    if (Object.hasOwn(answers, cmd)) return answers[cmd];
    throw `Unknown command: ${cmd}`;
  };

  Object.defineProperty(window, "__QUILLMERE_SHELL__", {
    value: Object.freeze({
      invoke,
      transformCallback(callback: (event: unknown) => void) {
        const id = nextId++;
        callbacks.set(id, callback);
        return id;
      },
      unregisterCallback(id: number) {
        callbacks.delete(id);
      },
    }),
  });
  Object.defineProperty(window, "__QUILLMERE_E2E__", { value: recorder });
}
