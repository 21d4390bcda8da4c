// @vitest-environment node
import { createRuntimeClient } from "./runtimeClient";
import { STARTUP_TIMEOUT_MESSAGE } from "./health";
import { jsonReply, stubFetch } from "./testing/fetchStub";

const inShell = () => createRuntimeClient({ isInShell: () => true });

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("waitForRuntime", () => {
  it("resolves without a request outside the desktop shell", async () => {
    const sent = stubFetch(() => jsonReply({ ok: true }));
    await createRuntimeClient({ isInShell: () => false }).waitForRuntime();
    expect(sent).toEqual([]);
  });

  it("accepts {ok: true} after two seconds of 503 replies, backing off to one request a second", async () => {
    const startedAt = Date.now();
    const sent = stubFetch(() => (Date.now() - startedAt < 2000 ? new Response("", { status: 503 }) : jsonReply({ ok: true })));
    const ready = inShell().waitForRuntime();
    await vi.advanceTimersByTimeAsync(3000);
    await expect(ready).resolves.toBeUndefined();
    // Polled at 0, 100, 300, 700, 1500, 2500 ms.
    expect(sent).toHaveLength(6);
    expect(sent[0]).toMatchObject({ path: "/health", token: null });
    expect(sent[0]?.init?.cache).toBe("no-store");
  });

  it.each([
    { name: '{ok: "true"}', reply: () => jsonReply({ ok: "true" }) },
    { name: "a network failure", reply: (): Response => { throw new TypeError("Failed to fetch"); } },
    { name: "a 503", reply: () => new Response("starting", { status: 503 }) },
  ])("keeps waiting on $name until the budget is spent", async ({ reply }) => {
    stubFetch(reply);
    const ready = inShell().waitForRuntime(5000);
    const outcome = expect(ready).rejects.toThrow(STARTUP_TIMEOUT_MESSAGE);
    await vi.advanceTimersByTimeAsync(6000);
    await outcome;
  });

  it("fails at once when a 2xx reply is the bare word OK", async () => {
    const sent = stubFetch(() => new Response("OK", { status: 200 }));
    // By name: the parse error is made by the fetch implementation, which may belong to another realm than the test.
    await expect(inShell().waitForRuntime()).rejects.toHaveProperty("name", "SyntaxError");
    expect(sent).toHaveLength(1);
  });
});
