// Starts the stand-in runtime binary for the integration tests of src/ and stops it again.
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { startListeningProcess } from "./processes";
import { writeRecordingOpener, type RecordingOpener } from "./recordingOpener";

const repositoryRoot = fileURLToPath(new URL("../../../", import.meta.url));

export const runtimeBinary =
  process.env.QUILLMERE_RUNTIME_BINARY ?? `${repositoryRoot}build/debug/bin/quillmere-runtime`;

export const runtimeBinaryPresent = existsSync(runtimeBinary);

/** The runtime hands what it opens to a recording opener, never to the desktop. */
export interface RunningRuntime extends Omit<RecordingOpener, "path"> {
  baseUrl: string;
  port: number;
  stop(): Promise<void>;
}

/** Port 0 lets the runtime choose a free port, which it announces on its first line. */
export async function startRuntime(dataDir: string, port = 0): Promise<RunningRuntime> {
  const opener = writeRecordingOpener(dataDir);
  const runtime = await startListeningProcess(runtimeBinary, [], {
    QUILLMERE_DATA_DIR: dataDir,
    QUILLMERE_RUNTIME_PORT: String(port),
    QUILLMERE_RUNTIME_OPENER: opener.path,
  });
  return {
    baseUrl: runtime.url,
    port: Number(new URL(runtime.url).port),
    stop: runtime.stop,
    openedTargets: opener.openedTargets,
    waitForOpened: opener.waitForOpened,
  };
}
