import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";

const repositoryRoot = fileURLToPath(new URL("../../../", import.meta.url));

/** The folder of the C++ build whose binaries the tests run; QM_BUILD_DIR overrides the debug preset's. */
export const buildDirectory = process.env.QM_BUILD_DIR ?? `${repositoryRoot}build/debug`;

export function buildBinary(name: string): string {
  const path = `${buildDirectory}/bin/${name}`;
  if (!existsSync(path)) {
    throw new Error(`${path} is missing: build the C++ tree first (cmake --build --preset debug)`);
  }
  return path;
}

export interface ListeningProcess {
  /** Where the process listens, as it announced: "http://127.0.0.1:{port}". */
  url: string;
  stop(): Promise<void>;
}

/** Starts a server that asks for any free port and announces "listening on http://127.0.0.1:{port}" on its
 * first line of output; resolves once it has. */
export function startListeningProcess(command: string, args: string[], env: NodeJS.ProcessEnv = {}): Promise<ListeningProcess> {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stderr.on("data", (chunk: Buffer) => (output += chunk.toString()));
  return new Promise((resolve, reject) => {
    const fail = (reason: string) => reject(new Error(`${command} ${reason}\n${output}`));
    child.once("error", (error) => fail(`could not start: ${error.message}`));
    child.once("exit", (code, signal) => fail(`ended before listening (${signal ?? code})`));
    child.stdout.on("data", (chunk: Buffer) => {
      output += chunk.toString();
      const announced = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output);
      if (announced) resolve({ url: announced[1]!, stop: () => stopProcess(child) });
    });
  });
}

function stopProcess(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once("exit", () => resolve());
    child.kill("SIGTERM");
  });
}
