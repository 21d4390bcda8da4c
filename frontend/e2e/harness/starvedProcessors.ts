// A starved two-core machine for the browser of a session: its processes held to two processors, with two
// busy loops running on the same two. What the page shows must not depend on it, only how soon.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

/** The processes whose command line holds `marker`, and all processes started under them. */
export function processesMarked(marker: string): number[] {
  const parents = new Map<number, number>();
  const marked: number[] = [];
  for (const entry of readdirSync("/proc")) {
    const pid = Number(entry);
    if (!Number.isInteger(pid)) continue;
    try {
      // The parent is the fourth field, after the command name in parentheses (which may hold blanks).
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      parents.set(pid, Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
      if (readFileSync(`/proc/${pid}/cmdline`, "utf8").includes(marker)) marked.push(pid);
    } catch {
      // Ended meanwhile.
    }
  }
  const tree = new Set(marked);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (!tree.has(pid) && tree.has(parent)) {
        tree.add(pid);
        grew = true;
      }
    }
  }
  return [...tree];
}

/** The processors a process may run on, as the system lists them ("0-1"), or none once it has ended. */
export function processorsOf(pid: number): string | null {
  try {
    return /^Cpus_allowed_list:\s*(\S+)$/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? null;
  } catch {
    return null;
  }
}

/** The processors a list in the system's form names: "0-2,5" is 0, 1, 2 and 5. */
export function processorList(list: string): number[] {
  return list.split(",").flatMap((range) => {
    const [first, last = first] = range.split("-").map(Number);
    return Array.from({ length: last! - first! + 1 }, (_, index) => first! + index);
  });
}

/** The processors a starved session is held to: the first two of those this process may run on, so that a
 * run held to some processors keeps its browser on them. */
export function starvedProcessors(): number[] {
  return processorList(processorsOf(process.pid)!).slice(0, 2);
}

/** Sets the processors every thread of each process may run on; processes that ended meanwhile are skipped. */
function holdTo(pids: number[], processors: string): void {
  for (const pid of pids) {
    try {
      execFileSync("taskset", ["--all-tasks", "--cpu-list", "--pid", processors, String(pid)], { stdio: "ignore" });
    } catch {
      // Ended meanwhile.
    }
  }
}

/**
 * Holds the processes that `processes` finds (found again on release, for those started meanwhile) to the
 * two processors of `starvedProcessors`, and starts two busy loops held to the same two. Answers the function
 * that ends the loops and gives the processes every processor this process may run on again.
 */
export async function starveOnTwoProcessors(processes: () => number[]): Promise<() => Promise<void>> {
  const two = starvedProcessors().join(",");
  const every = processorsOf(process.pid)!;
  holdTo(processes(), two);
  const loops: ChildProcess[] = [0, 1].map(() => spawn("taskset", ["--cpu-list", two, "sh", "-c", "while :; do :; done"], { stdio: "ignore" }));
  return async () => {
    await Promise.all(
      loops.map(
        (loop) =>
          new Promise<void>((resolve) => {
            if (loop.exitCode !== null || loop.signalCode !== null) return resolve();
            loop.once("exit", () => resolve());
            loop.kill("SIGKILL");
          }),
      ),
    );
    holdTo(processes(), every);
  };
}
