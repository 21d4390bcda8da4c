// A starved two-core machine for the browser of a session: its processes held to two processors and to half
// of one processor's time between them (two busy loops on the same two left it between a half and a whole,
// with its threads). What the page shows must not depend on it, only how soon.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, rmdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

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

/** How a starved session's processes are held to their share of the processors' time. */
interface TimeShare {
  /** Takes these processes (and what they start later) in; false where the system kept one out. */
  take(pids: number[]): boolean;
  /** Gives every process taken, and every process they started, back its own share. */
  end(): Promise<void>;
}

/** Half of one processor's time, in periods short enough that the pauses are as short as a busy machine's. */
const quotaPeriodMicroseconds = 20_000;
const quotaMicroseconds = quotaPeriodMicroseconds / 2;

/**
 * A cgroup of this process's own whose processes share half of one processor's time, where the system lets
 * it make one: under cgroup v1's processor controller, or under v2 where this process's group hands its
 * children the processor controller. None elsewhere.
 */
function quotaGroup(): TimeShare | null {
  let mounts: string, groups: string;
  try {
    mounts = readFileSync("/proc/self/mountinfo", "utf8");
    groups = readFileSync("/proc/self/cgroup", "utf8");
  } catch {
    return null;
  }
  // mountinfo: "id parent major:minor root mount-point options - type source super-options".
  const mountOf = (wanted: (type: string, superOptions: string[]) => boolean) =>
    mounts
      .split("\n")
      .map((line) => line.split(" "))
      .find((fields) => {
        const dash = fields.indexOf("-");
        return dash > 0 && wanted(fields[dash + 1]!, (fields[dash + 3] ?? "").split(","));
      })?.[4];
  const pathOf = (wanted: (controllers: string[]) => boolean) =>
    groups
      .split("\n")
      .map((line) => /^\d+:([^:]*):(.*)$/.exec(line))
      .find((match) => match && wanted(match[1]!.split(",")))?.[2];
  const v1 = mountOf((type, options) => type === "cgroup" && options.includes("cpu"));
  const v1Path = pathOf((controllers) => controllers.includes("cpu"));
  const v2 = mountOf((type) => type === "cgroup2");
  const v2Path = pathOf((controllers) => controllers.length === 1 && controllers[0] === "");
  let parent: string, limit: (group: string) => void;
  if (v1 !== undefined && v1Path !== undefined) {
    parent = join(v1, v1Path);
    limit = (group) => {
      writeFileSync(join(group, "cpu.cfs_period_us"), String(quotaPeriodMicroseconds));
      writeFileSync(join(group, "cpu.cfs_quota_us"), String(quotaMicroseconds));
    };
  } else if (v2 !== undefined && v2Path !== undefined) {
    parent = join(v2, v2Path);
    try {
      if (!readFileSync(join(parent, "cgroup.subtree_control"), "utf8").split(/\s+/).includes("cpu")) return null;
    } catch {
      return null;
    }
    limit = (group) => writeFileSync(join(group, "cpu.max"), `${quotaMicroseconds} ${quotaPeriodMicroseconds}`);
  } else {
    return null;
  }
  const name = `qm-starved-${process.pid}`;
  const group = join(parent, name);
  try {
    mkdirSync(group);
  } catch {
    return null;
  }
  try {
    limit(group);
  } catch {
    rmdirSync(group);
    return null;
  }
  const move = (pids: number[], to: string) => {
    for (const pid of pids) {
      try {
        writeFileSync(join(to, "cgroup.procs"), String(pid));
      } catch {
        // Ended meanwhile.
      }
    }
  };
  const inGroup = (pid: number) => {
    try {
      return readFileSync(`/proc/${pid}/cgroup`, "utf8").includes(`/${name}\n`);
    } catch {
      return true; // Ended meanwhile.
    }
  };
  return {
    take(pids) {
      move(pids, group);
      return pids.every(inGroup);
    },
    async end() {
      // A process started or ended as the others were moved may keep the group busy for a moment.
      for (let tries = 0; ; tries++) {
        const held = readFileSync(join(group, "cgroup.procs"), "utf8").split("\n").filter(Boolean).map(Number);
        move(held, parent);
        try {
          rmdirSync(group);
          return;
        } catch (error) {
          if (tries >= 50) throw error;
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
      }
    },
  };
}

/** Two busy loops held to `processors`: the share they leave is what the processes there get. */
function busyLoops(processors: string): TimeShare {
  const loops: ChildProcess[] = [0, 1].map(() => spawn("taskset", ["--cpu-list", processors, "sh", "-c", "while :; do :; done"], { stdio: "ignore" }));
  return {
    take: () => true,
    end: () =>
      Promise.all(
        loops.map(
          (loop) =>
            new Promise<void>((resolve) => {
              if (loop.exitCode !== null || loop.signalCode !== null) return resolve();
              loop.once("exit", () => resolve());
              loop.kill("SIGKILL");
            }),
        ),
      ).then(() => {}),
  };
}

/**
 * Holds the processes that `processes` finds (found again on release, for those started meanwhile) to the
 * two processors of `starvedProcessors`, and to half of one processor's time between them: by a cgroup's
 * quota where one can be made, which costs the machine nothing, or else by two busy loops held to the same
 * two. Answers the function that gives the processes every processor and their own share again.
 */
export async function starveOnTwoProcessors(processes: () => number[]): Promise<() => Promise<void>> {
  const two = starvedProcessors().join(",");
  const every = processorsOf(process.pid)!;
  const pids = processes();
  holdTo(pids, two);
  let quota = quotaGroup();
  if (quota && !quota.take(pids)) {
    await quota.end();
    quota = null;
  }
  const share = quota ?? busyLoops(two);
  return async () => {
    await share.end();
    holdTo(processes(), every);
  };
}
