import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getAppVersion, invoke, isInShell, listen, type ShellBridgeObject, type ShellEvent } from "./shellBridge";

// A stand-in for the injected bridge object: answers from a table of commands
// and delivers events the way the shell does.
function installStandInShell(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const callbacks = new Map<number, (event: ShellEvent<unknown>) => void>();
  const listeners: { event: string; eventId: number; handler: number }[] = [];
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  let nextId = 1;
  const shell: ShellBridgeObject = {
    invoke: vi.fn(async (command: string, args: Record<string, unknown>) => {
      calls.push({ command, args });
      if (command === "plugin:event|listen") {
        const eventId = nextId++;
        listeners.push({ event: args.event as string, eventId, handler: args.handler as number });
        return eventId;
      }
      if (command === "plugin:event|unlisten") {
        const at = listeners.findIndex((listener) => listener.eventId === args.eventId);
        if (at >= 0) listeners.splice(at, 1);
        return null;
      }
      const answer = answers[command];
      if (!answer) throw `Command ${command} not found`;
      return answer(args);
    }),
    transformCallback: (callback) => {
      const id = nextId++;
      callbacks.set(id, callback);
      return id;
    },
    unregisterCallback: (id) => {
      callbacks.delete(id);
    },
  };
  window.__QUILLMERE_SHELL__ = shell;
  return {
    calls,
    callbacks,
    emit(event: string, payload: unknown) {
      for (const listener of listeners.filter((candidate) => candidate.event === event)) {
        callbacks.get(listener.handler)?.({ event, id: listener.eventId, payload });
      }
    },
  };
}

afterEach(() => {
  delete window.__QUILLMERE_SHELL__;
});

describe("outside the shell", () => {
  it("reports that the shell is absent and rejects commands with a plain text", async () => {
    expect(isInShell()).toBe(false);
    await expect(invoke("check_update", { url: "x" })).rejects.toBe("The desktop shell is not available");
    await expect(getAppVersion()).rejects.toBe("The desktop shell is not available");
  });

  it("listens to nothing and gives an unlisten function that does nothing", async () => {
    const unlisten = await listen("update-downloaded", () => {});
    expect(() => unlisten()).not.toThrow();
  });
});

describe("inside the shell", () => {
  let shell: ReturnType<typeof installStandInShell>;
  beforeEach(() => {
    shell = installStandInShell({
      "plugin:app|version": () => "0.2.78",
      get_pending_update: () => null,
    });
  });

  it("sends commands with an empty argument object by default", async () => {
    expect(isInShell()).toBe(true);
    await expect(invoke("get_pending_update")).resolves.toBeNull();
    expect(shell.calls).toEqual([{ command: "get_pending_update", args: {} }]);
  });

  it("passes the command's plain error text on", async () => {
    await expect(invoke("nope", { a: 1 })).rejects.toBe("Command nope not found");
  });

  it("reads the application version", async () => {
    await expect(getAppVersion()).resolves.toBe("0.2.78");
  });

  it("delivers events to the handler until it unlistens", async () => {
    const heard: ShellEvent<{ downloaded: number }>[] = [];
    const unlisten = await listen<{ downloaded: number }>("update-download-progress", (event) => heard.push(event));
    expect(shell.calls[0]).toEqual({
      command: "plugin:event|listen",
      args: { event: "update-download-progress", target: { kind: "Any" }, handler: expect.any(Number) },
    });

    shell.emit("update-download-progress", { downloaded: 10 });
    shell.emit("update-downloaded", { version: "0.3.0" });
    unlisten();
    shell.emit("update-download-progress", { downloaded: 20 });

    expect(heard.map((event) => event.payload)).toEqual([{ downloaded: 10 }]);
    expect(heard[0]?.event).toBe("update-download-progress");
    expect(shell.callbacks.size).toBe(0);
    expect(shell.calls.at(-1)).toEqual({
      command: "plugin:event|unlisten",
      args: { event: "update-download-progress", eventId: heard[0]?.id },
    });
  });

  it("forgets the callback when the shell refuses the subscription", async () => {
    window.__QUILLMERE_SHELL__ = {
      ...window.__QUILLMERE_SHELL__!,
      invoke: async () => {
        throw "Command plugin:event|listen is not allowed";
      },
    };
    await expect(listen("x", () => {})).rejects.toBe("Command plugin:event|listen is not allowed");
    expect(shell.callbacks.size).toBe(0);
  });
});
