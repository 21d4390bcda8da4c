/** What the test page finds at `window.__QUILLMERE_SHELL__`, and the recorder behind it. */
export interface ShellInvocation {
  cmd: string;
  args: unknown;
}

export interface ShellStandInOptions {
  /** Answers by command name; a command without one is refused with the shell's unknown-command text.
   * An answer may also be `shellRefusal(text)` or `heldAnswer` (see below). */
  answers: Record<string, unknown>;
}

/** An answer that refuses the command with the shell's plain error text. */
export const shellRefusal = (text: string) => ({ qmE2eRefusal: text });

/** An answer that keeps the command waiting until the test settles it with `settle`. */
export const heldAnswer = { qmE2eHeld: true } as const;

/** How a test settles a held command: with a value, or with `shellRefusal(text)`. */
export type HeldOutcome = unknown;

/** The recorder the stand-in keeps on the page, read and driven by the tests through `page.evaluate`. */
export interface ShellRecorder {
  invocations: ShellInvocation[];
  policyViolations: { directive: string; blockedUri: string; sample: string }[];
  /** Delivers an event to every listener of its name, as the shell does. */
  emit(event: string, payload: unknown): void;
  /** Replaces the answer of one command for the invocations that follow. */
  setAnswer(cmd: string, answer: unknown): void;
  /** The commands waiting on a held answer, oldest first. */
  heldCommands(): string[];
  /** Settles the oldest held invocation of `cmd`; false when none waits. */
  settle(cmd: string, outcome: HeldOutcome): boolean;
  /** The labels of the preview views open now, in creation order. */
  previewLabels(): string[];
  /** The most preview views that were open at once. */
  mostPreviews: number;
  /** Forgets a preview view, as a close-all that stopped early does. */
  dropPreview(label: string): void;
  /** The next call of `cmd` fails with `text`. */
  failNext(cmd: string, text: string): void;
  /** Every call of `cmd` from now on waits until `release(cmd)`. */
  hold(cmd: string): void;
  release(cmd: string): void;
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
  const current: Record<string, unknown> = { ...answers };
  const held: { cmd: string; settle(outcome: unknown): void }[] = [];
  let nextId = 1;
  // The markers of `shellRefusal` and `heldAnswer`, spelled out: this function runs serialised in the page.
  const refusalOf = (answer: unknown): string | null =>
    typeof answer === "object" && answer !== null && "qmE2eRefusal" in answer ? String(answer.qmE2eRefusal) : null;
  const outcome = (answer: unknown): Promise<unknown> => {
    const refusal = refusalOf(answer);
    return refusal === null ? Promise.resolve(answer) : Promise.reject(refusal);
  };
  // The shell's preview registry: its label and address rules, its limit and its texts.
  const previews = new Set<string>();
  const failures = new Map<string, string>();
  const holds = new Map<string, (() => void)[]>();
  const maxPreviews = 16;
  const lostView = "Preview webview is no longer available";
  const checkLabel = (label: unknown) => {
    if (typeof label !== "string" || !/^preview-[a-z0-9-]*$/.test(label)) throw "Invalid preview webview label";
    return label;
  };
  const checkUrl = (url: unknown) => {
    try {
      const parsed = new URL(String(url));
      if ((parsed.protocol === "http:" || parsed.protocol === "https:") && parsed.host !== "") return;
    } catch {
      // Not an absolute address: refused below like any other.
    }
    throw "Preview pages must use an absolute HTTP or HTTPS URL";
  };
  const previewCommand = (cmd: string, args: Record<string, unknown>): unknown => {
    if (cmd === "preview_webview_close_all") {
      previews.clear();
      return null;
    }
    const label = checkLabel(args.label);
    switch (cmd) {
      case "preview_webview_create":
        checkUrl(args.url);
        if (!previews.has(label) && previews.size >= maxPreviews) throw "Too many preview webviews are open";
        previews.add(label);
        recorder.mostPreviews = Math.max(recorder.mostPreviews, previews.size);
        return null;
      case "preview_webview_navigate":
        checkUrl(args.url);
        if (!previews.has(label)) throw lostView;
        return null;
      case "preview_webview_reload":
      case "preview_webview_layout":
        if (!previews.has(label)) throw lostView;
        return null;
      default:
        previews.delete(label);
        return null;
    }
  };
  const recorder: ShellRecorder = {
    invocations: [],
    policyViolations: [],
    emit(event, payload) {
      for (const [id, listener] of listeners) {
        if (listener.event === event) callbacks.get(listener.handler)?.({ event, id, payload });
      }
    },
    setAnswer(cmd, answer) {
      current[cmd] = answer;
    },
    heldCommands: () => held.map((entry) => entry.cmd),
    settle(cmd, settled) {
      const at = held.findIndex((entry) => entry.cmd === cmd);
      if (at < 0) return false;
      held.splice(at, 1)[0]!.settle(settled);
      return true;
    },
    previewLabels: () => [...previews],
    mostPreviews: 0,
    dropPreview: (label) => void previews.delete(label),
    failNext: (cmd, text) => void failures.set(cmd, text),
    hold: (cmd) => void holds.set(cmd, []),
    release(cmd) {
      const waiting = holds.get(cmd) ?? [];
      holds.delete(cmd);
      waiting.forEach((resume) => resume());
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
    const waiting = holds.get(cmd);
    if (waiting) await new Promise<void>((resume) => waiting.push(resume));
    const failure = failures.get(cmd);
    if (failure !== undefined) {
      failures.delete(cmd);
      throw failure;
    }
    if (cmd.startsWith("preview_webview_")) return previewCommand(cmd, args);
    if (!Object.hasOwn(current, cmd)) throw `Unknown command: ${cmd}`;
    const answer = current[cmd];
    if (typeof answer === "object" && answer !== null && "qmE2eHeld" in answer) {
      return new Promise((resolve, reject) => held.push({ cmd, settle: (settled) => outcome(settled).then(resolve, reject) }));
    }
    return outcome(answer);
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
