import { describe, expect, it } from "vitest";
import type { ShellEvent } from "../shellBridge";
import { createFakeShellBridge, heldAnswer, shellRefusal } from "./fakeShellBridge";

// The browser tests install a copy made from the function's text, which must work with nothing around it.
const pageCopy = new Function(`return (${createFakeShellBridge.toString()});`)() as typeof createFakeShellBridge;

describe.each([
  ["the module's fake", createFakeShellBridge],
  ["the copy made from its text", pageCopy],
])("%s", (_title, create) => {
  it("answers from its table, refuses with plain texts and holds answers until settled", async () => {
    const fake = create({ answers: { version: "0.2.78", install: shellRefusal("Pending update archive failed validation"), check: heldAnswer, echo: (args: Record<string, unknown>) => args.text } });
    const { invoke } = fake.bridge;
    await expect(invoke("version", {})).resolves.toBe("0.2.78");
    await expect(invoke("install", {})).rejects.toBe("Pending update archive failed validation");
    await expect(invoke("echo", { text: "hi" })).resolves.toBe("hi");
    await expect(invoke("absent", {})).rejects.toBe("Command absent not found");

    const first = invoke("check", { url: "a" });
    const second = invoke("check", { url: "b" });
    expect(fake.held().map((call) => call.args)).toEqual([{ url: "a" }, { url: "b" }]);
    expect(fake.settle("check", { available: false })).toBe(true);
    expect(fake.settle("check", shellRefusal("error sending request for url"))).toBe(true);
    expect(fake.settle("check", null)).toBe(false);
    await expect(first).resolves.toEqual({ available: false });
    await expect(second).rejects.toBe("error sending request for url");
    expect(fake.commands()).toEqual(["version", "install", "echo", "absent", "check", "check"]);
  });

  it("refuses the next call it was told to fail, and keeps held commands waiting until released", async () => {
    const fake = create({ answers: { layout: null } });
    fake.failNext("layout", "Preview webview is no longer available");
    await expect(fake.bridge.invoke("layout", {})).rejects.toBe("Preview webview is no longer available");
    fake.hold("layout");
    let answered = false;
    const call = fake.bridge.invoke("layout", {}).then(() => (answered = true));
    await Promise.resolve();
    expect(answered).toBe(false);
    fake.release("layout");
    await call;
    expect(answered).toBe(true);
  });

  it("delivers events to the page's listeners until they unlisten", async () => {
    const fake = create();
    const heard: ShellEvent<unknown>[] = [];
    const handler = fake.bridge.transformCallback((event) => heard.push(event));
    const eventId = await fake.bridge.invoke("plugin:event|listen", { event: "update-downloaded", target: { kind: "Any" }, handler });
    fake.emit("update-downloaded", { version: "0.2.79" });
    fake.emit("update-download-progress", { downloaded: 1 });
    await fake.bridge.invoke("plugin:event|unlisten", { event: "update-downloaded", eventId });
    fake.emit("update-downloaded", { version: "0.2.80" });
    expect(heard).toEqual([{ event: "update-downloaded", id: eventId, payload: { version: "0.2.79" } }]);
    expect(fake.listenerCount("update-downloaded")).toBe(0);
    expect(fake.commands()).toEqual([]);
  });
});
