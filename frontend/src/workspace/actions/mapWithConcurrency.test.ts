import { describe, expect, it } from "vitest";
import { mapWithConcurrency } from "./mapWithConcurrency";

/** Calls that the test finishes one by one, counting how many run at once. */
function controlledCalls() {
  const running = new Map<number, { resolve(value: number): void; reject(reason: unknown): void }>();
  const started: number[] = [];
  let inFlight = 0;
  let maxInFlight = 0;
  const call = (item: number) =>
    new Promise<number>((resolve, reject) => {
      started.push(item);
      inFlight += 1;
      maxInFlight = Math.max(maxInFlight, inFlight);
      const done = () => {
        inFlight -= 1;
        running.delete(item);
      };
      running.set(item, {
        resolve: (value) => {
          done();
          resolve(value);
        },
        reject: (reason) => {
          done();
          reject(reason);
        },
      });
    });
  return { call, running, started, maxInFlight: () => maxInFlight };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("mapWithConcurrency", () => {
  it.each([0, -1, 1.5, Number.NaN])("refuses the limit %s", async (limit) => {
    await expect(mapWithConcurrency([1], limit, async (item) => item)).rejects.toThrow("Concurrency limit must be a positive integer");
  });

  it("keeps at most 4 calls in flight over 10 items and answers the results in item order", async () => {
    const { call, running, started, maxInFlight } = controlledCalls();
    const items = Array.from({ length: 10 }, (_, index) => index);
    const all = mapWithConcurrency(items, 4, call);
    await flush();
    expect(started).toEqual([0, 1, 2, 3]);
    // Finish them out of order, newest first, until none is left.
    while (running.size > 0) {
      const newest = Math.max(...running.keys());
      running.get(newest)!.resolve(newest * 10);
      await flush();
    }
    await expect(all).resolves.toEqual(items.map((item) => item * 10));
    expect(maxInFlight()).toBe(4);
    expect([...started].sort((a, b) => a - b)).toEqual(items);
  });

  it("completes at once without items", async () => {
    let called = false;
    await expect(
      mapWithConcurrency([], 4, async () => {
        called = true;
      }),
    ).resolves.toEqual([]);
    expect(called).toBe(false);
  });

  it("starts nothing after the first failure, lets the calls in flight finish and fails with that first error", async () => {
    const { call, running, started } = controlledCalls();
    let settled: unknown = "pending";
    const all = mapWithConcurrency([0, 1, 2, 3, 4, 5], 3, call).catch((error: Error) => (settled = error.message));
    await flush();
    running.get(1)!.reject(new Error("first"));
    await flush();
    running.get(0)!.reject(new Error("second"));
    await flush();
    expect(settled).toBe("pending");
    running.get(2)!.resolve(2);
    await all;
    expect(settled).toBe("first");
    expect(started).toEqual([0, 1, 2]);
  });
});
