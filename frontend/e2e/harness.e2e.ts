import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { createRuntimeClient } from "../src/foundation/runtime";
import { startBrowserSession, type BrowserSession } from "./harness/browserSession";

let session: BrowserSession;
beforeAll(async () => {
  session = await startBrowserSession({ site: "fixture", runtime: true });
});
afterEach(async () => expect(await session.takePolicyViolations()).toEqual([]));
afterAll(() => session?.close());

describe("the harness", () => {
  it("records the page's invocations, answers them and delivers emitted events", async () => {
    const page = await session.openPage("/", { answers: { get_pending_update: null } });
    const seen = await page.evaluate(async () => {
      const shell = (window as unknown as { __QUILLMERE_SHELL__: { invoke(cmd: string, args?: object): Promise<unknown>; transformCallback(fn: (event: unknown) => void): number } }).__QUILLMERE_SHELL__;
      const events: unknown[] = [];
      const handler = shell.transformCallback((event) => events.push(event));
      const eventId = await shell.invoke("plugin:event|listen", { event: "update-downloaded", target: { kind: "Any" }, handler });
      const answer = await shell.invoke("get_pending_update");
      const refusal = await shell.invoke("no_such_command").catch((text: unknown) => text);
      window.__QUILLMERE_E2E__.emit("update-downloaded", { version: "9.9.9" });
      return { answer, refusal, events, eventId };
    });
    expect(seen.answer).toBeNull();
    expect(seen.refusal).toBe("Unknown command: no_such_command");
    expect(seen.events).toEqual([{ event: "update-downloaded", id: seen.eventId, payload: { version: "9.9.9" } }]);
    const invocations = await page.evaluate(() => window.__QUILLMERE_E2E__.invocations.map((call) => call.cmd));
    expect(invocations).toEqual(["plugin:event|listen", "get_pending_update", "no_such_command"]);
  });

  it("reports a style attribute written in markup, which the nonce policy refuses", async () => {
    const page = await session.openPage("/");
    await page.evaluate(() => document.body.insertAdjacentHTML("beforeend", '<p style="color: red">styled</p>'));
    await expect.poll(() => session.takePolicyViolations().then((violations) => violations.length)).toBeGreaterThan(0);
  });

  it("runs the stand-in runtime on a free port that the page's origin may call", async () => {
    const page = await session.openPage("/");
    const health = await page.evaluate(async (url) => (await fetch(`${url}/health`)).status, session.runtime!.url);
    expect(health).toBe(200);
  });

  it("records what the runtime opens instead of opening it", async () => {
    const api = createRuntimeClient({ baseUrl: session.runtime!.url, isInShell: () => false, feedbackTarget: () => null });
    await api.openExternalUrl("https://example.org/docs?q=1");
    await api.openExternalUrl("https://example.org/second");
    // Each target goes to an opener process of its own, so they may land in either order.
    expect((await session.waitForOpened(2)).sort()).toEqual(["https://example.org/docs?q=1", "https://example.org/second"]);
  });
});
