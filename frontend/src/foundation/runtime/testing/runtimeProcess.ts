// Starts the stand-in runtime binary for integration tests and stops it again.
import { type ChildProcess, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";

const repositoryRoot = fileURLToPath(new URL("../../../../../", import.meta.url));

export const runtimeBinary =
  process.env.QUILLMERE_RUNTIME_BINARY ?? `${repositoryRoot}build/debug/bin/quillmere-runtime`;

export const runtimeBinaryPresent = existsSync(runtimeBinary);

export interface RunningRuntime {
  baseUrl: string;
  port: number;
  stop(): Promise<void>;
}

const ANNOUNCEMENT = /listening on http:\/\/127\.0\.0\.1:(\d+)/;

/** Port 0 lets the runtime choose a free port, which it announces on its first line. */
export function startRuntime(dataDir: string, port = 0): Promise<RunningRuntime> {
  const child: ChildProcess = spawn(runtimeBinary, [], {
    env: { ...process.env, QUILLMERE_DATA_DIR: dataDir, QUILLMERE_RUNTIME_PORT: String(port), QUILLMERE_RUNTIME_OPENER: "true" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    await exited;
  };
  return new Promise((resolve, reject) => {
    let output = "";
    child.stderr?.on("data", (chunk: Buffer) => (output += chunk.toString()));
    child.stdout?.on("data", (chunk: Buffer) => {
      output += chunk.toString();
      const match = ANNOUNCEMENT.exec(output);
      if (match?.[1]) {
        const bound = Number(match[1]);
        resolve({ baseUrl: `http://127.0.0.1:${bound}`, port: bound, stop });
      }
    });
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`the runtime exited (${code}) before listening: ${output}`)));
  });
}
