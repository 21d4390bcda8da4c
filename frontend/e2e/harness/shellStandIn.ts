// The shell's bridge in the test page: the unit tests' fake shell bridge, with the shell's preview registry
// and a record of the policy violations the browser reports.
import {
  createFakeShellBridge,
  heldAnswer,
  shellRefusal,
  type FakeAnswer,
  type FakeShellBridge,
  type ShellInvocation,
} from "../../src/foundation/testing/fakeShellBridge";

export { heldAnswer, shellRefusal, type ShellInvocation };

export interface ShellStandInOptions {
  /** Answers by command name; a command without one is refused with the shell's unknown-command text.
   * An answer may also be `shellRefusal(text)` or `heldAnswer`. */
  answers: Record<string, FakeAnswer>;
}

/** The recorder the stand-in keeps on the page, read and driven by the tests through `page.evaluate`:
 * the fake bridge (invocations, answers, held calls, holds, failures, events) and what follows. */
export interface ShellRecorder extends FakeShellBridge {
  policyViolations: { directive: string; blockedUri: string; sample: string }[];
  /** The labels of the preview views open now, in creation order. */
  previewLabels(): string[];
  /** The most preview views that were open at once. */
  mostPreviews: number;
  /** Forgets a preview view, as a close-all that stopped early does. */
  dropPreview(label: string): void;
}

declare global {
  interface Window {
    __QUILLMERE_E2E__: ShellRecorder;
  }
}

/** Runs in the page before any of its scripts, serialised, so it reaches nothing but its arguments: the
 * fake's factory comes in as one. Installs the bridge and the recorder, and records every
 * content-security-policy violation. */
function installInPage(createFake: typeof createFakeShellBridge, { answers }: ShellStandInOptions): void {
  // The shell's preview registry: its label and address rules, its limit and its texts.
  const previews = new Set<string>();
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
  const previewAnswers: Record<string, (args: Record<string, unknown>) => unknown> = {
    preview_webview_close_all() {
      previews.clear();
      return null;
    },
    preview_webview_create(args) {
      const label = checkLabel(args.label);
      checkUrl(args.url);
      if (!previews.has(label) && previews.size >= maxPreviews) throw "Too many preview webviews are open";
      previews.add(label);
      recorder.mostPreviews = Math.max(recorder.mostPreviews, previews.size);
      return null;
    },
    preview_webview_navigate(args) {
      const label = checkLabel(args.label);
      checkUrl(args.url);
      if (!previews.has(label)) throw lostView;
      return null;
    },
    preview_webview_reload(args) {
      if (!previews.has(checkLabel(args.label))) throw lostView;
      return null;
    },
    preview_webview_layout(args) {
      if (!previews.has(checkLabel(args.label))) throw lostView;
      return null;
    },
    preview_webview_close(args) {
      previews.delete(checkLabel(args.label));
      return null;
    },
  };

  const fake = createFake({ answers: { ...answers, ...previewAnswers } });
  const recorder: ShellRecorder = Object.assign(fake, {
    policyViolations: [],
    previewLabels: () => [...previews],
    mostPreviews: 0,
    dropPreview: (label: string) => void previews.delete(label),
  });

  document.addEventListener("securitypolicyviolation", (violation) => {
    recorder.policyViolations.push({
      directive: violation.effectiveDirective,
      blockedUri: violation.blockedURI,
      sample: violation.sample,
    });
  });
  Object.defineProperty(window, "__QUILLMERE_SHELL__", { value: Object.freeze(fake.bridge) });
  Object.defineProperty(window, "__QUILLMERE_E2E__", { value: recorder });
}

/** The script that installs the stand-in, for `page.addInitScript`. */
export function shellStandInScript(options: ShellStandInOptions): string {
  return `(${installInPage.toString()})(${createFakeShellBridge.toString()}, ${JSON.stringify(options)});`;
}
