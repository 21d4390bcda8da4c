import { chmodSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

/** An opener for the stand-in runtime that opens nothing on the desktop: it appends every target (a web
 * address, a file or a folder) as one line to "opened.txt" of the data folder. */
export interface RecordingOpener {
  /** The script to give as the runtime's opener. */
  path: string;
  /** The targets opened so far, oldest first. */
  openedTargets(): string[];
  /** Waits until at least `count` targets were opened and answers all of them: the runtime starts its
   * opener in the background, so the file fills a little after the reply (up to 30 s unless told, as long
   * as a page's condition is waited for). */
  waitForOpened(count: number, timeoutMs?: number): Promise<string[]>;
}

export function writeRecordingOpener(dataDirectory: string): RecordingOpener {
  const openedFile = join(dataDirectory, "opened.txt");
  const path = join(dataDirectory, "record-opened.sh");
  writeFileSync(path, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFile}'\n`);
  chmodSync(path, 0o700);
  const openedTargets = () => (existsSync(openedFile) ? readFileSync(openedFile, "utf8").split("\n").filter(Boolean) : []);
  return {
    path,
    openedTargets,
    async waitForOpened(count, timeoutMs = 30_000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const opened = openedTargets();
        if (opened.length >= count) return opened;
        if (Date.now() > deadline) throw new Error(`expected ${count} opened targets, saw ${JSON.stringify(opened)}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    },
  };
}
