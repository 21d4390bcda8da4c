import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getAppVersion, invoke, isInShell, listen, type ShellEvent } from "./shellBridge";
import { installFakeShellBridge, removeFakeShellBridge, type FakeShellBridge } from "./testing/fakeShellBridge";

afterEach(() => {
  removeFakeShellBridge();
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
  let shell: FakeShellBridge;
  beforeEach(() => {
    shell = installFakeShellBridge({ answers: { "plugin:app|version": "0.2.78", get_pending_update: null } });
  });

  it("sends commands with an empty argument object by default", async () => {
    expect(isInShell()).toBe(true);
    await expect(invoke("get_pending_update")).resolves.toBeNull();
    expect(shell.invocations).toEqual([{ cmd: "get_pending_update", args: {} }]);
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
    expect(shell.invocations[0]).toEqual({
      cmd: "plugin:event|listen",
      args: { event: "update-download-progress", target: { kind: "Any" }, handler: expect.any(Number) },
    });

    shell.emit("update-download-progress", { downloaded: 10 });
    shell.emit("update-downloaded", { version: "0.3.0" });
    unlisten();
    shell.emit("update-download-progress", { downloaded: 20 });

    expect(heard.map((event) => event.payload)).toEqual([{ downloaded: 10 }]);
    expect(heard[0]?.event).toBe("update-download-progress");
    expect(shell.callbackCount()).toBe(0);
    expect(shell.invocations.at(-1)).toEqual({
      cmd: "plugin:event|unlisten",
      args: { event: "update-download-progress", eventId: heard[0]?.id },
    });
  });

  it("forgets the callback when the shell refuses the subscription", async () => {
    shell.failNext("plugin:event|listen", "Command plugin:event|listen is not allowed");
    await expect(listen("x", () => {})).rejects.toBe("Command plugin:event|listen is not allowed");
    expect(shell.callbackCount()).toBe(0);
  });
});
