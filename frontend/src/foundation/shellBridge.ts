// The page's only door to the desktop shell: commands and events through the
// bridge object that the shell injects into the main window's page.

/** The event object a listener receives; `payload` holds the emitted JSON. */
export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

/** The object the shell injects as `window.__QUILLMERE_SHELL__`. */
export interface ShellBridgeObject {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  transformCallback(callback: (event: ShellEvent<unknown>) => void): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __QUILLMERE_SHELL__?: ShellBridgeObject;
  }
}

export type UnlistenFn = () => void;

/** The desktop build always offers updates. */
export const updaterEnabled = true;

const NOT_IN_SHELL = "The desktop shell is not available";

function bridge(): ShellBridgeObject | undefined {
  return typeof window === "undefined" ? undefined : window.__QUILLMERE_SHELL__;
}

/** True when the page runs inside the desktop shell. */
export function isInShell(): boolean {
  return bridge() !== undefined;
}

/**
 * Sends one command to the shell. Fulfils with its JSON answer; rejects with
 * the command's error as plain text (also outside the shell).
 */
export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = bridge();
  if (!shell) {
    return Promise.reject(NOT_IN_SHELL);
  }
  return shell.invoke(command, args) as Promise<T>;
}

/**
 * Subscribes `handler` to the shell event `event` for any target. Fulfils with
 * the function that ends the subscription; outside the shell nothing is ever
 * heard and the function does nothing.
 */
export async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const shell = bridge();
  if (!shell) {
    return () => {};
  }
  const callbackId = shell.transformCallback(handler as (event: ShellEvent<unknown>) => void);
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event, target: { kind: "Any" }, handler: callbackId });
  } catch (failure) {
    shell.unregisterCallback(callbackId);
    throw failure;
  }
  return () => {
    shell.unregisterCallback(callbackId);
    void invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
  };
}

/** The application's version as the shell reports it; rejects outside the shell. */
export function getAppVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}
