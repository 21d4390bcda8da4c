#!/usr/bin/env node
// Runs the browser test files in shards side by side, each shard in a network namespace of its own (the
// production build talks to the runtime's fixed port, so two shards must not share one) and under the
// runtime keeper, which ends the shard's whole process tree (runtimes, page servers, Chromium) when the
// shard ends, when this runner is stopped, or when this runner dies however it dies.
//
//   node e2e/run_shards.mjs [--shards N] [--record-durations] [file...]
//
// Files default to every e2e/**/*.e2e.ts. The shard count defaults to half the processors this process may
// use (QM_E2E_SHARDS overrides it); where no namespace can be made, all files run in one shard. Shards
// are balanced by the per-file durations in e2e/durations.json (longest first, each to the shard with the
// least work so far); a file not listed there counts as the average. --record-durations writes the
// durations of this run back into that file. Each shard's output and report go to test-results/e2e-shards/
// (QM_E2E_LOG_DIR overrides it); a shard's output is printed whole once the shard has ended.
import { spawn, spawnSync } from "node:child_process";
import { closeSync, existsSync, mkdirSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const frontend = dirname(dirname(fileURLToPath(import.meta.url)));
const root = dirname(frontend);
const ownLoopback = join(root, "tests/smoke/own_loopback.sh");
const buildDirectory = resolve(process.env.QM_BUILD_DIR ?? join(root, "build/debug"));
const keeper = join(buildDirectory, "bin/quillmere-runtime-keeper");
const vitest = join(frontend, "node_modules/vitest/vitest.mjs");
const durationsFile = join(frontend, "e2e/durations.json");
const logDirectory = resolve(process.env.QM_E2E_LOG_DIR ?? join(frontend, "test-results/e2e-shards"));

function usage(message) {
  console.error(`${message}\nusage: node e2e/run_shards.mjs [--shards N] [--record-durations] [file...]`);
  process.exit(2);
}

function parseArguments(argv) {
  const options = { shards: Number(process.env.QM_E2E_SHARDS ?? 0), record: false, files: [] };
  for (let index = 0; index < argv.length; index += 1) {
    const argument = argv[index];
    if (argument === "--shards") {
      options.shards = Number(argv[++index]);
      if (!Number.isInteger(options.shards) || options.shards < 1) usage("--shards takes a whole number of at least 1");
    } else if (argument === "--record-durations") {
      options.record = true;
    } else if (argument.startsWith("-")) {
      usage(`unknown option ${argument}`);
    } else {
      options.files.push(resolve(argument));
    }
  }
  return options;
}

function allTestFiles(directory = join(frontend, "e2e")) {
  return readdirSync(directory, { withFileTypes: true }).flatMap((entry) => {
    const path = join(directory, entry.name);
    if (entry.isDirectory()) return entry.name === "node_modules" ? [] : allTestFiles(path);
    return entry.name.endsWith(".e2e.ts") ? [path] : [];
  });
}

/** The recorded seconds of each file, keyed by its path under frontend/. */
function recordedDurations() {
  try {
    return JSON.parse(readFileSync(durationsFile, "utf8"));
  } catch {
    return {};
  }
}

/** Longest first, each file to the shard with the least work so far; shards that get no file are dropped. */
function balance(files, count, durations) {
  const known = files.map((file) => durations[relative(frontend, file)]).filter((seconds) => typeof seconds === "number");
  const average = known.length ? known.reduce((sum, seconds) => sum + seconds, 0) / known.length : 1;
  const weighed = files
    .map((file) => ({ file, seconds: durations[relative(frontend, file)] ?? average }))
    .sort((a, b) => b.seconds - a.seconds || a.file.localeCompare(b.file));
  const shards = Array.from({ length: count }, () => ({ files: [], seconds: 0 }));
  for (const { file, seconds } of weighed) {
    const lightest = shards.reduce((best, shard) => (shard.seconds < best.seconds ? shard : best));
    lightest.files.push(file);
    lightest.seconds += seconds;
  }
  return shards.filter((shard) => shard.files.length > 0);
}

function canMakeNamespace() {
  return spawnSync(ownLoopback, ["true"], { stdio: "ignore" }).status === 0;
}

const options = parseArguments(process.argv.slice(2));
const files = options.files.length ? options.files : allTestFiles().sort();
if (!files.length) usage("no browser test files");
for (const file of files) if (!existsSync(file)) usage(`${file} does not exist`);
if (!existsSync(keeper)) {
  console.error(`${keeper} is missing: build the C++ tree first (cmake --build --preset debug)`);
  process.exit(1);
}

const isolated = canMakeNamespace();
// A shard keeps about two processors busy (Chromium, the runtime, the test worker); more shards than that only
// stretch each test towards its deadline.
let count = options.shards || Math.max(1, Math.floor(availableParallelism() / 2));
if (!isolated && count > 1) {
  console.log("No network namespace can be made here: the browser tests run in one shard, on this machine's own loopback.");
  count = 1;
}
const shards = balance(files, Math.min(count, files.length), recordedDurations());

rmSync(logDirectory, { recursive: true, force: true });
mkdirSync(logDirectory, { recursive: true });

const running = new Set();
let stopping = null;

function runShard(shard, index) {
  const name = `shard ${index + 1}/${shards.length}`;
  const log = join(logDirectory, `shard-${index + 1}.log`);
  const report = join(logDirectory, `shard-${index + 1}.json`);
  const command = [
    process.execPath,
    vitest,
    "run",
    "--config",
    "vitest.e2e.config.ts",
    "--reporter=default",
    "--reporter=./e2e/harness/shardReporter.ts",
    ...shard.files,
  ];
  const output = openSync(log, "w");
  const started = Date.now();
  // The keeper watches its standard input: it ends the shard's tree as soon as this runner's end of the pipe closes.
  const child = spawn(keeper, isolated ? [ownLoopback, ...command] : command, {
    cwd: frontend,
    env: { ...process.env, QM_BUILD_DIR: buildDirectory, QM_E2E_SHARD_REPORT: report, NO_COLOR: "1" },
    stdio: ["pipe", output, output],
  });
  closeSync(output);
  running.add(child);
  console.log(`${name}: ${shard.files.length} files (${shard.files.map((file) => relative(frontend, file)).join(", ")})`);
  return new Promise((resolveShard) => {
    child.once("exit", (code, signal) => {
      running.delete(child);
      const seconds = Math.round((Date.now() - started) / 1000);
      const passed = code === 0;
      console.log(`\n===== ${name} ${passed ? "passed" : `failed (${signal ?? `exit code ${code}`})`} after ${seconds} s =====`);
      if (!stopping) process.stdout.write(readFileSync(log, "utf8"));
      else console.log(`its output: ${log}`);
      resolveShard({ name, shard, passed, report });
    });
  });
}

function readReport(report) {
  try {
    return JSON.parse(readFileSync(report, "utf8"));
  } catch {
    return null;
  }
}

function stop(signal) {
  if (stopping) return;
  stopping = signal;
  console.log(`\n${signal}: stopping ${running.size} shard(s)`);
  // Each keeper ends its shard's whole tree on this signal, reaps it and exits; the runner waits for that.
  for (const child of running) child.kill("SIGTERM");
}
for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(signal, () => stop(signal));

const results = await Promise.all(shards.map(runShard));
if (stopping) process.exit(128 + ({ SIGHUP: 1, SIGINT: 2, SIGTERM: 15 }[stopping] ?? 0));

if (options.record) {
  const durations = recordedDurations();
  for (const { report } of results) {
    for (const { file, seconds } of readReport(report)?.files ?? []) durations[relative(frontend, file)] = seconds;
  }
  const sorted = Object.fromEntries(Object.entries(durations).sort(([a], [b]) => a.localeCompare(b)));
  writeFileSync(durationsFile, `${JSON.stringify(sorted, null, 2)}\n`);
}

const failed = results.filter((result) => !result.passed);
if (failed.length) {
  console.log("\nBrowser tests failed:");
  for (const { name, shard, report } of failed) {
    const failedFiles = (readReport(report)?.files ?? []).filter(({ state }) => state !== "passed").map(({ file }) => relative(frontend, file));
    const files = failedFiles.length ? failedFiles : shard.files.map((file) => relative(frontend, file));
    console.log(`  ${name}: ${files.join(", ")}${failedFiles.length ? "" : " (no report: the shard itself failed)"}`);
  }
  process.exit(1);
}
console.log(`\nAll ${files.length} browser test files passed in ${shards.length} shard(s).`);
