// Stand-in for the shell bridge so this branch type-checks on its own; the real module replaces it.

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

interface InjectedShell {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  transformCallback(callback: (event: ShellEvent<unknown>) => void): number;
}

function injectedShell(): InjectedShell | undefined {
  if (typeof window === "undefined") return undefined;
  return (window as unknown as { __QUILLMERE_SHELL__?: InjectedShell }).__QUILLMERE_SHELL__;
}

export function isInShell(): boolean {
  return injectedShell() !== undefined;
}

export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = injectedShell();
  if (!shell) return Promise.reject("The desktop shell is not available");
  return shell.invoke(command, args) as Promise<T>;
}

export async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => void> {
  const shell = injectedShell();
  if (!shell) throw new Error("The desktop shell is not available");
  const handlerId = shell.transformCallback(handler as (event: ShellEvent<unknown>) => void);
  const eventId = await invoke<number>("plugin:event|listen", { event, target: { kind: "Any" }, handler: handlerId });
  return () => {
    void invoke("plugin:event|unlisten", { event, eventId });
  };
}

export function getAppVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}
