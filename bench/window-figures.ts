// The page's speed in the window itself, beside Chromium on the same page: the production build in the real
// application (the shell and the runtime it starts) and in Debian's Chromium (a window on the same display, through
// the browser tests' harness, against the stand-in runtime), driven by the same page script (window-driver.ts:
// the shell's test driver in the window, an init script in Chromium) and typed into through the display's keyboard
// (typist.py). The window runs twice a round: with the compositing the shell chooses on this machine, and with the
// engine's own (`QUILLMERE_ACCELERATED_COMPOSITING=on`). Each contender, in every round, in a fresh home and a copy
// of one seeded runtime folder:
// - the 1 MB answers of frontend/e2e/harness/longAnswers.ts (paragraphs, a list of 150,000 items, a table) streamed
//   into the open conversation (`!long`, some 2,300 deltas), a letter typed into the composer once a second: the
//   frames drawn, the longest gap between two, and the delay of each letter until the frame that shows it;
// - the conversation of 500 messages of the long-conversation figure, scrolled from its end to its top 600 px a
//   frame: its longest frame and how long it took; and a bare scroller of its place and size (plain paragraphs,
//   nothing mounting) scrolled the same way in as many frames, the engine's own share;
// - 300 KB of ordinary documentation (frontend/e2e/harness/ordinaryMarkdown.ts) as an answer, the page loaded again
//   into its conversation: the time until the answer is formatted where it is in view;
// - the answer of about a megabyte of the finish figure (worked-answer.ts) streamed into the open conversation, the
//   view following its end: the longest gap between two frames from the last frame before it shows finished until
//   2 s after it is formatted in view (the engine reports no long tasks in the window).
// Prints the samples as `F14 {json}`, never fails on them.
//   cd frontend && QM_BUILD_DIR=../build/release npm run bench:window
import { spawn, type ChildProcess } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import productConfig from "../product.config.json";
import { startBrowserSession, type BrowserSession } from "../frontend/e2e/harness/browserSession";
import { markdownPending } from "../frontend/e2e/harness/conversations";
import { longAnswers, streamedAnswer } from "../frontend/e2e/harness/longAnswers";
import { ordinaryMarkdown } from "../frontend/e2e/harness/ordinaryMarkdown";
import { buildBinary } from "../frontend/e2e/harness/processes";
import { openProjectFolder } from "../frontend/e2e/harness/projects";
import { appRuntimePort, startRuntime } from "../frontend/e2e/harness/servers";
import { lastConversationKey } from "../frontend/src/foundation/preferences/preferenceTable";
import { createRuntimeClient, type Project } from "../frontend/src/foundation/runtime";
import { seedConversation } from "./long-conversation-seed";
import { windowDriver, type WindowDriverConfig } from "./window-driver";
import { workedAnswer } from "./worked-answer";

type Api = ReturnType<typeof createRuntimeClient>;

const rounds = Number(process.env.QM_BENCH_ROUNDS ?? 3);
const scrollStep = 600;
const conversationMessages = 500;
const documentationLength = 300_000;
/** The answers the figure streams: the shapes whose work grows with their length. */
const streamedShapes = ["paragraphs", "a list of 150,000 items", "a table"];
/** Only hangs: a stream of some 2,300 deltas takes a minute or two on a busy machine. */
const stepLimitMs = 900_000;
const typingIntervalMs = 1000;
/** For a look at one part or one contender: QM_BENCH_PARTS (streams, scroll, documentation, finish) and QM_BENCH_CONTENDERS
 * (window, default, chromium), each a list with commas; all of them by default, as bench/run.sh runs it. */
const chosen = (variable: string) => process.env[variable]?.split(",").map((entry) => entry.trim());
const parts = chosen("QM_BENCH_PARTS") ?? ["streams", "scroll", "documentation", "finish"];
const contenderKeys = chosen("QM_BENCH_CONTENDERS") ?? ["window", "default", "chromium"];
const benchFolder = fileURLToPath(new URL(".", import.meta.url));
const compositingVariable = `${productConfig.technicalPrefix}_ACCELERATED_COMPOSITING`;

/** What the page reports of a stream (window-driver.ts › finishStream). */
interface StreamFigures {
  frames: number;
  durationMs: number;
  longestGapMs: number;
  gapsOver200: number;
  msInGapsOver200: number;
  answerMs: number;
  /** Each typed letter's delay from the key to the frame that showed it. */
  letterDelaysMs: number[];
  lettersLost: number;
}

interface RoundFigures {
  streams: Record<string, StreamFigures>;
  scroll?: { longestFrameMs: number; durationMs: number; frames: number; bareDurationMs: number };
  documentation?: { formattedMs: number; longestGapMs: number; gapsOver200: number };
  finish?: { formattedMs: number; longestGapMs: number; gapsOver200: number };
}

// ---- The runner's side of the page driver: one step at a time, as the journey test hands them out.

interface PendingStep {
  id: number;
  name: string;
  args: Record<string, unknown>;
  /** For a step that ends its document: done once the page has taken it. */
  handOver: boolean;
  resolve(value: unknown): void;
  reject(failure: Error): void;
}

class ControlServer {
  private server: Server;
  private pending: PendingStep | null = null;
  private lastId = 0;

  constructor() {
    this.server = createServer((request, response) => {
      response.setHeader("Access-Control-Allow-Origin", request.headers.origin ?? "*");
      if (request.url === "/step" && request.method === "GET") {
        const step = this.pending;
        if (!step || step.id < 0) {
          response.statusCode = 204;
          response.end();
          return;
        }
        response.setHeader("Content-Type", "application/json");
        response.end(JSON.stringify({ id: step.id, name: step.name, args: step.args }));
        if (step.handOver) {
          this.pending = null;
          step.resolve(undefined);
        } else {
          // Handed out: no other document takes it again.
          this.pending = { ...step, id: -step.id };
        }
        return;
      }
      if (request.url === "/result" && request.method === "POST") {
        let body = "";
        request.on("data", (chunk: Buffer) => (body += chunk.toString()));
        request.on("end", () => {
          response.end();
          const result = JSON.parse(body) as { id: number; value?: unknown; failure?: string };
          const step = this.pending;
          if (!step || -step.id !== result.id) return;
          this.pending = null;
          if (result.failure) step.reject(new Error(result.failure));
          else step.resolve(result.value);
        });
        return;
      }
      response.statusCode = 404;
      response.end();
    });
  }

  async listen(): Promise<number> {
    await new Promise<void>((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    return (this.server.address() as { port: number }).port;
  }

  /** Has the page do `name`; its answer, or a failure after `limitMs`. */
  run<T>(name: string, args: Record<string, unknown> = {}, { handOver = false, limitMs = stepLimitMs } = {}): Promise<T> {
    if (this.pending) throw new Error(`${name}: the page has not finished ${this.pending.name}`);
    return new Promise<T>((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending = null;
        reject(new Error(`${name}: the page did not finish the step in ${limitMs / 1000} s`));
      }, limitMs);
      this.pending = {
        id: ++this.lastId,
        name,
        args,
        handOver,
        resolve: (value) => {
          clearTimeout(timer);
          resolve(value as T);
        },
        reject: (failure) => {
          clearTimeout(timer);
          reject(failure);
        },
      };
    });
  }

  close(): Promise<void> {
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}

/** typist.py: keys through the display, each stamped with the wall clock once the display has it. */
class Typist {
  private child: ChildProcess;
  private answers: string[] = [];
  private waiting: ((line: string) => void) | null = null;

  constructor() {
    this.child = spawn("/usr/bin/python3", [join(benchFolder, "typist.py")], { stdio: ["pipe", "pipe", "inherit"] });
    createInterface({ input: this.child.stdout! }).on("line", (line) => {
      if (this.waiting) {
        const take = this.waiting;
        this.waiting = null;
        take(line);
      } else this.answers.push(line);
    });
  }

  private order(line: string): Promise<string> {
    this.child.stdin!.write(`${line}\n`);
    const ready = this.answers.shift();
    if (ready !== undefined) return Promise.resolve(ready);
    return new Promise((resolve) => (this.waiting = resolve));
  }

  async focus(title: string): Promise<void> {
    const answer = await this.order(`focus ${title}`);
    if (answer !== "focused") throw new Error(answer);
  }

  /** The wall clock at which the display had the key. */
  async key(letter: string): Promise<number> {
    const answer = await this.order(`key ${letter}`);
    const sent = /^sent \S+ ([0-9.]+)$/.exec(answer);
    if (!sent) throw new Error(answer);
    return Number(sent[1]);
  }

  stop(): void {
    this.child.stdin!.end();
  }
}

// ---- The seeded workspace, copied for every contender.

interface Seeded {
  /** The runtime's data folder, to be copied. */
  runtimeData: string;
  project: Project;
  conversationId: string;
  documentationId: string;
}

async function waitForAnswers(api: Api, conversationId: string, count: number): Promise<void> {
  for (const end = Date.now() + stepLimitMs; Date.now() < end; await new Promise((resolve) => setTimeout(resolve, 200))) {
    const detail = await api.conversation(conversationId);
    if (detail.runs.length >= count && detail.runs.every((run) => run.status === "succeeded")) return;
    if (detail.runs.some((run) => run.status === "failed")) throw new Error(`a run of ${conversationId} failed`);
  }
  throw new Error(`the answers of ${conversationId} never finished`);
}

/** Seeds a runtime folder in `root`, or takes the one seeded there before (its record says what it holds). */
async function seedWorkspace(root: string): Promise<Seeded> {
  const record = join(root, "seeded.json");
  if (existsSync(record)) return JSON.parse(readFileSync(record, "utf8")) as Seeded;
  const runtimeData = join(root, "runtime-seed");
  rmSync(runtimeData, { recursive: true, force: true });
  rmSync(join(root, "Atlas"), { recursive: true, force: true });
  mkdirSync(runtimeData, { recursive: true });
  const runtime = await startRuntime("http://127.0.0.1", 0, { [`${productConfig.technicalPrefix}_DATA_DIR`]: runtimeData });
  try {
    const api = createRuntimeClient({ baseUrl: runtime.url, isInShell: () => false, feedbackTarget: () => null });
    const project = await openProjectFolder(api, root, "Atlas");
    const conversationId = await seedConversation(api, project, "Five hundred messages", conversationMessages);
    const documentation = await api.createConversation(project.id);
    await api.renameConversation(documentation.id, "Documentation");
    await api.send(documentation.id, `Show the documentation.\n!answer ${ordinaryMarkdown(documentationLength).replaceAll("\n", "\\n")}`);
    await waitForAnswers(api, documentation.id, 1);
    const seeded = { runtimeData, project, conversationId, documentationId: documentation.id };
    writeFileSync(record, JSON.stringify(seeded));
    return seeded;
  } finally {
    await runtime.stop();
  }
}

// ---- The contenders.

interface Running {
  api: Api;
  /** What the typist looks for in the window's title. */
  title: string;
  stop(): Promise<void>;
}

interface Contender {
  name: string;
  start(seeded: Seeded, control: ControlServer, driver: WindowDriverConfig): Promise<Running>;
}

async function runtimeAnswers(url: string): Promise<boolean> {
  try {
    return (await fetch(`${url}/health`)).ok;
  } catch {
    return false;
  }
}

function ended(child: ChildProcess, limitMs: number): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      resolve();
    }, limitMs);
    child.once("exit", () => {
      clearTimeout(timer);
      resolve();
    });
  });
}

/** The real application, its runtime on the production port; `environment` adds to its own. */
function windowContender(name: string, environment: Record<string, string>): Contender {
  return {
    name,
    async start(seeded, control, driver) {
      const home = mkdtempSync(join(tmpdir(), "qm-bench-window-"));
      cpSync(seeded.runtimeData, join(home, productConfig.paths.dataDirName), { recursive: true });
      const driverFile = join(home, "driver.js");
      writeFileSync(driverFile, `(${windowDriver.toString()})(${JSON.stringify(driver)});\n`);
      const child = spawn(buildBinary("quillmere"), [], {
        env: {
          ...process.env,
          HOME: home,
          XDG_DATA_HOME: join(home, "data"),
          XDG_CACHE_HOME: join(home, "cache"),
          XDG_CONFIG_HOME: join(home, "config"),
          [`${productConfig.technicalPrefix}_TEST_DRIVER`]: driverFile,
          ...environment,
        },
        stdio: ["ignore", "pipe", "pipe"],
        detached: true,
      });
      let output = "";
      const keep = (chunk: Buffer) => (output = (output + chunk.toString()).slice(-20_000));
      child.stdout!.on("data", keep);
      child.stderr!.on("data", keep);
      const url = `http://127.0.0.1:${appRuntimePort}`;
      const stop = async () => {
        child.kill("SIGTERM");
        await ended(child, 30_000);
        // Whatever of its tree is left (the runtime ends with it; this is for a hang).
        try {
          process.kill(-child.pid!, "SIGKILL");
        } catch {
          // Nothing left.
        }
        // The next contender's runtime takes the same port.
        for (const end = Date.now() + 30_000; Date.now() < end && (await runtimeAnswers(url)); await new Promise((resolve) => setTimeout(resolve, 200)));
        rmSync(home, { recursive: true, force: true });
      };
      try {
        for (const end = Date.now() + 120_000; !(await runtimeAnswers(url)); await new Promise((resolve) => setTimeout(resolve, 200))) {
          if (Date.now() > end || child.exitCode !== null) throw new Error(`the application's runtime did not answer:\n${output}`);
        }
        return { api: createRuntimeClient({ baseUrl: url, isInShell: () => false, feedbackTarget: () => null }), title: productConfig.productName, stop };
      } catch (failure) {
        await stop();
        throw failure;
      }
    },
  };
}

/** Debian's Chromium in a window on the same display, as the browser tests run it for measurements. */
function chromiumContender(viewport: () => { width: number; height: number }): Contender {
  return {
    name: "Chromium",
    async start(seeded, _control, driver) {
      const runtimeData = mkdtempSync(join(tmpdir(), "qm-bench-chromium-"));
      cpSync(seeded.runtimeData, runtimeData, { recursive: true });
      let session: BrowserSession | null = null;
      try {
        session = await startBrowserSession({
          site: "app",
          runtime: "app",
          measured: true,
          headed: true,
          runtimeEnvironment: { [`${productConfig.technicalPrefix}_DATA_DIR`]: runtimeData },
        });
        const opened = session;
        await opened.openPage("/", { answers: { preview_webview_close_all: null } }, async (tab: Page) => {
          await tab.setViewportSize(viewport());
          await tab.addInitScript(windowDriver, driver);
        });
        return {
          api: createRuntimeClient({ baseUrl: opened.runtime!.url, isInShell: () => false, feedbackTarget: () => null }),
          title: productConfig.productName,
          stop: async () => {
            await opened.close();
            rmSync(runtimeData, { recursive: true, force: true });
          },
        };
      } catch (failure) {
        await session?.close();
        rmSync(runtimeData, { recursive: true, force: true });
        throw failure;
      }
    },
  };
}

// ---- One round of one contender.

const letters = "abcdefghijklmnopqrstuvwxyz";

/** How many letters the page may have seen besides the runner's (none are expected) before a key counts as lost. */
const strayLetters = 3;

/** Pairs each key sent, in order, with the next letter painted that is that letter: the page sees the keys in the
 * order they were sent. A key whose letter does not come is counted lost. */
function letterDelays(sent: { letter: string; at: number }[], painted: { letter: string; paintedAt: number }[]) {
  const delays: number[] = [];
  let next = 0;
  for (const key of sent) {
    const found = painted.slice(next, next + 1 + strayLetters).findIndex((entry) => entry.letter === key.letter);
    if (found < 0) continue;
    delays.push(painted[next + found]!.paintedAt - key.at);
    next += found + 1;
  }
  return { delays, lost: sent.length - delays.length };
}

async function openConversation(control: ControlServer, project: Project, conversationId: string, measureLoad = false) {
  await control.run("open", { projectId: project.id, conversationId, measureLoad }, { handOver: true });
}

async function measureRound(running: Running, control: ControlServer, typist: Typist, seeded: Seeded): Promise<RoundFigures> {
  const figures: RoundFigures = { streams: {} };
  const answers = parts.includes("streams") ? longAnswers().filter(({ name }) => streamedShapes.includes(name)) : [];
  for (const answer of answers) {
    const conversation = await running.api.createConversation(seeded.project.id);
    await openConversation(control, seeded.project, conversation.id);
    await control.run("composer");
    await typist.focus(running.title);
    const start = await control.run<{ started: number; finished: number }>("startStream");
    const finish = control.run<StreamFigures & { typed: { letter: string; paintedAt: number }[] }>("finishStream", start);
    await running.api.send(conversation.id, streamedAnswer(answer.text));
    // A letter a second until the answer is finished, as a user types the next question meanwhile.
    const sent: { letter: string; at: number }[] = [];
    let typing = true;
    const typed = (async () => {
      for (let index = 0; typing; index++) {
        await new Promise((resolve) => setTimeout(resolve, typingIntervalMs));
        if (!typing) break;
        const letter = letters[index % letters.length]!;
        sent.push({ letter, at: await typist.key(letter) });
      }
    })();
    const stream = await finish.finally(() => (typing = false));
    await typed;
    const { delays, lost } = letterDelays(sent, stream.typed);
    const { typed: _typed, ...rest } = stream;
    figures.streams[answer.name] = { ...rest, letterDelaysMs: delays, lettersLost: lost };
  }
  if (parts.includes("scroll")) {
    await openConversation(control, seeded.project, seeded.conversationId);
    await control.run("composer");
    figures.scroll = await control.run("scroll", { step: scrollStep, messages: conversationMessages });
  }
  if (parts.includes("documentation")) {
    await openConversation(control, seeded.project, seeded.documentationId, true);
    figures.documentation = await control.run("formatted");
  }
  if (parts.includes("finish")) {
    const conversation = await running.api.createConversation(seeded.project.id);
    await openConversation(control, seeded.project, conversation.id);
    await control.run("composer");
    const start = await control.run<{ started: number; finished: number }>("startStream");
    const finish = control.run<RoundFigures["finish"]>("finishFormatted", start);
    await running.api.send(conversation.id, streamedAnswer(finishedAnswer()));
    figures.finish = await finish;
  }
  return figures;
}

let worked: string | null = null;
/** The answer whose finish is measured, made once. */
const finishedAnswer = () => (worked ??= workedAnswer(1_000_000));

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length === 0 ? NaN : sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
};

describe("the window beside Chromium", () => {
  it("prints the figures", async () => {
    // QM_BENCH_SEED_FOLDER keeps the seeded workspace for later runs (it takes minutes to seed).
    const kept = process.env.QM_BENCH_SEED_FOLDER;
    const root = kept ?? mkdtempSync(join(tmpdir(), "qm-bench-window-figures-"));
    if (kept) mkdirSync(kept, { recursive: true });
    const control = new ControlServer();
    const typist = new Typist();
    try {
      const port = await control.listen();
      const driver: WindowDriverConfig = {
        port,
        pending: markdownPending,
        storage: { lastConversation: lastConversationKey, theme: productConfig.storage.theme, locale: productConfig.storage.locale },
      };
      const seeded = await seedWorkspace(root);
      console.log(`seeded: ${conversationMessages} messages and ${documentationLength.toLocaleString("en")} characters of documentation`);
      let size: { width: number; height: number } | null = null;
      const contenders = [
        { key: "window", contender: windowContender("window", {}) },
        { key: "default", contender: windowContender("window, engine's default", { [compositingVariable]: "on" }) },
        // Chromium's page is as large as the window's: the size the window's page reported first, else the display's.
        { key: "chromium", contender: chromiumContender(() => size ?? { width: 1600, height: 980 }) },
      ]
        .filter(({ key }) => contenderKeys.includes(key))
        .map(({ contender }) => contender);
      const figures = new Map<string, RoundFigures[]>(contenders.map((contender) => [contender.name, []]));
      for (let round = 0; round < rounds; round++) {
        // Each round in another order, the window always before Chromium in the first (which takes its size).
        const order = round === 0 ? contenders : [...contenders.slice(round % contenders.length), ...contenders.slice(0, round % contenders.length)];
        for (const contender of order) {
          const running = await contender.start(seeded, control, driver);
          try {
            const shown = await control.run<{ width: number; height: number; userAgent: string }>("ready");
            if (contender.name !== "Chromium") size ??= { width: shown.width, height: shown.height };
            const measured = await measureRound(running, control, typist, seeded);
            figures.get(contender.name)!.push(measured);
            const line = Object.entries(measured.streams)
              .map(([name, stream]) => `${name}: ${(stream.frames / (stream.durationMs / 1000)).toFixed(1)} fps, longest gap ${stream.longestGapMs.toFixed(0)} ms, letters ${median(stream.letterDelaysMs).toFixed(0)} ms`)
              .join("; ");
            const scroll = measured.scroll ? `; scroll ${(measured.scroll.durationMs / 1000).toFixed(1)} s, ${measured.scroll.frames} frames (longest ${measured.scroll.longestFrameMs.toFixed(0)} ms), a bare scroller ${(measured.scroll.bareDurationMs / 1000).toFixed(1)} s` : "";
            const documentation = measured.documentation ? `; documentation ${measured.documentation.formattedMs.toFixed(0)} ms` : "";
            const finish = measured.finish ? `; a 1 MB answer's finish: longest gap ${measured.finish.longestGapMs.toFixed(0)} ms, formatted in view ${measured.finish.formattedMs.toFixed(0)} ms` : "";
            console.log(`round ${round + 1} ${contender.name}: ${line}${scroll}${documentation}${finish}`);
          } finally {
            await running.stop();
          }
        }
      }
      // For the runner (bench/harness/window_page_figure.py).
      console.log(`F14 ${JSON.stringify({ size, rounds: Object.fromEntries(figures) })}`);
    } finally {
      typist.stop();
      await control.close();
      if (!kept) rmSync(root, { recursive: true, force: true });
    }
  }, 14_400_000);
});
