// Order writes of one list, sent one at a time in the order they were made. Only the newest write's
// outcome reaches the store, so an older answer can never replace a newer order on screen.

export interface LatestWriteJob<T> {
  /** Sends the order; answers the list as the runtime stored it. */
  write(): Promise<T>;
  /** Reads the list again after the newest write failed. */
  reconcile(): Promise<T>;
  onCommit(list: T): void;
  /** Only when the newest write and its re-read both failed: the re-read's error. */
  onError(error: unknown): void;
}

export class LatestWriteQueue<T> {
  latestVersion = 0;
  tail: Promise<void> = Promise.resolve();

  /** The completion of this job, which never rejects. */
  submit(job: LatestWriteJob<T>): Promise<void> {
    const version = ++this.latestVersion;
    const isLatest = () => version === this.latestVersion;
    const run = async () => {
      let written: { list: T } | null = null;
      try {
        written = { list: await job.write() };
      } catch {
        if (!isLatest()) return;
      }
      if (written) {
        if (isLatest()) job.onCommit(written.list);
        return;
      }
      let reread: { list: T } | null = null;
      try {
        reread = { list: await job.reconcile() };
      } catch (error) {
        if (isLatest()) job.onError(error);
      }
      if (reread && isLatest()) job.onCommit(reread.list);
    };
    // Every earlier job has finished, whatever its outcome, before this one sends.
    const completion = this.tail.then(run).catch(() => {});
    this.tail = completion;
    return completion;
  }
}
