import { describe, expect, it, vi } from "vitest";
import { LatestWriteQueue, type LatestWriteJob } from "./latestWriteQueue";

/** A call whose answer the test gives, recording when it started. */
function pending<T>(log: string[], name: string) {
  let settle!: { resolve(value: T): void; reject(reason: unknown): void };
  const call = vi.fn(
    () =>
      new Promise<T>((resolve, reject) => {
        log.push(name);
        settle = { resolve, reject };
      }),
  );
  return { call, resolve: (value: T) => settle.resolve(value), reject: (reason: unknown) => settle.reject(reason) };
}

function job(log: string[], name: string) {
  const write = pending<string>(log, `write ${name}`);
  const reconcile = pending<string>(log, `reconcile ${name}`);
  const spec: LatestWriteJob<string> = {
    write: write.call,
    reconcile: reconcile.call,
    onCommit: (list) => log.push(`commit ${list}`),
    onError: (error) => log.push(`error ${(error as Error).message}`),
  };
  return { spec, write, reconcile };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("LatestWriteQueue", () => {
  it.each([
    {
      title: "two submissions are both sent, in order, and only the second commits",
      run: async (first: ReturnType<typeof job>, second: ReturnType<typeof job>) => {
        first.write.resolve("one");
        await flush();
        second.write.resolve("two");
      },
      expected: ["write 1", "write 2", "commit two"],
    },
    {
      title: "a failing older write commits nothing and re-reads nothing",
      run: async (first: ReturnType<typeof job>, second: ReturnType<typeof job>) => {
        first.write.reject(new Error("refused"));
        await flush();
        second.write.resolve("two");
      },
      expected: ["write 1", "write 2", "commit two"],
    },
    {
      title: "a failing latest write with a good re-read commits the re-read and reports nothing",
      run: async (first: ReturnType<typeof job>, second: ReturnType<typeof job>) => {
        first.write.resolve("one");
        await flush();
        second.write.reject(new Error("refused"));
        await flush();
        second.reconcile.resolve("stored");
      },
      expected: ["write 1", "write 2", "reconcile 2", "commit stored"],
    },
    {
      title: "a failing latest write and re-read report the re-read's error",
      run: async (first: ReturnType<typeof job>, second: ReturnType<typeof job>) => {
        first.write.resolve("one");
        await flush();
        second.write.reject(new Error("write refused"));
        await flush();
        second.reconcile.reject(new Error("read refused"));
      },
      expected: ["write 1", "write 2", "reconcile 2", "error read refused"],
    },
  ])("$title", async ({ run, expected }) => {
    const log: string[] = [];
    const queue = new LatestWriteQueue<string>();
    const first = job(log, "1");
    const second = job(log, "2");
    const done = [queue.submit(first.spec), queue.submit(second.spec)];
    await flush();
    // The second waits for the first to finish before it sends.
    expect(log).toEqual(["write 1"]);
    await run(first, second);
    await Promise.all(done);
    expect(log).toEqual(expected);
  });

  it("a newer submission during a re-read wins over the re-read", async () => {
    const log: string[] = [];
    const queue = new LatestWriteQueue<string>();
    const first = job(log, "1");
    const done = [queue.submit(first.spec)];
    await flush();
    first.write.reject(new Error("refused"));
    await flush();
    expect(log).toEqual(["write 1", "reconcile 1"]);
    const second = job(log, "2");
    done.push(queue.submit(second.spec));
    first.reconcile.resolve("stale");
    await flush();
    second.write.resolve("two");
    await Promise.all(done);
    expect(log).toEqual(["write 1", "reconcile 1", "write 2", "commit two"]);
    expect(queue.latestVersion).toBe(2);
  });

  it("submit's completion never rejects, even when the store update throws", async () => {
    const queue = new LatestWriteQueue<string>();
    const throwing: LatestWriteJob<string> = {
      write: async () => "one",
      reconcile: async () => "never",
      onCommit: () => {
        throw new Error("store broke");
      },
      onError: () => {},
    };
    const failing: LatestWriteJob<string> = {
      write: async () => Promise.reject(new Error("refused")),
      reconcile: async () => Promise.reject(new Error("gone")),
      onCommit: () => {},
      onError: () => {
        throw new Error("notice broke");
      },
    };
    await expect(queue.submit(throwing)).resolves.toBeUndefined();
    await expect(queue.submit(failing)).resolves.toBeUndefined();
    await expect(queue.tail).resolves.toBeUndefined();
  });
});
