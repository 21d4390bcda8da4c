// How long the page's thread can be held by what it shows: the production build against the stand-in
// runtime in Debian's Chromium with its optimising compilers on, as a person runs it. Every text of the
// hostile corpus (frontend/e2e/harness/hostileContent.ts: the texts that once froze the page, and seeded
// random runs of markdown delimiters) is shown as a conversation's title, as an answer streamed into the open
// conversation, as a user's message and as a markdown file in the pane, and the page is loaded again into that
// conversation; the figure is the longest task or frame the engine reports meanwhile. Beside it, the same for
// an ordinary long answer; and the same while each answer of frontend/e2e/harness/longAnswers.ts (about a
// megabyte of paragraphs, of one paragraph, of a list of 150,000 items and of a table) streams into the open
// conversation in some 2,300 deltas, from the send until 2 s after the answer is finished. And how soon a
// finished answer is formatted where it shows: one citing one footnote 300 times beside ordinary documentation
// three times as long, and forty blocks of 320 formulas, with the longest task meanwhile. And what the finish of a
// streamed answer of about a megabyte costs (worked-answer.ts), its run's end held back until all of it has come, the
// reader at its middle and the view following its end: the time until it is formatted in view beside the production
// worker's parse of the same text from nothing, the longest task, and where the paragraph read at the middle stands.
// Prints the figures, never fails on them.
//   cd frontend && npm run bench:hostile
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { answerFramesKey, recordAnswerFrames } from "../frontend/e2e/harness/answerFrames";
import { startBrowserSession } from "../frontend/e2e/harness/browserSession";
import { markdownPending, markdownPendingInView, reloadInConversation, setStored } from "../frontend/e2e/harness/conversations";
import { deliveredText, holdRunEnds, releaseRunEnds } from "../frontend/e2e/harness/heldRunEnd";
import { asTitle, generatedCorpus, hostileTexts, type HostileText } from "../frontend/e2e/harness/hostileContent";
import { longAnswers, streamedAnswer } from "../frontend/e2e/harness/longAnswers";
import { recordMainThread, takeLongestTask } from "../frontend/e2e/harness/mainThread";
import { ordinaryMarkdown } from "../frontend/e2e/harness/ordinaryMarkdown";
import { openProjectFolder } from "../frontend/e2e/harness/projects";
import { readerPlaceMoves, watchReaderPlace } from "../frontend/e2e/harness/readerPlace";
import { createRuntimeClient, type Project } from "../frontend/src/foundation/runtime";
import { deltaPrefixes } from "./markdown-streaming-answer";
import { workedAnswer } from "./worked-answer";

type Api = ReturnType<typeof createRuntimeClient>;

const rounds = Number(process.env.QM_BENCH_ROUNDS ?? 3);
/** How long the page is watched after a text is shown: parsing and building take place after it shows. */
const settleMs = 2000;
/** Only a hang: some 2,300 deltas of a long answer arrive 15 ms apart. */
const streamLimitMs = 600_000;

const ordinary: HostileText = {
  name: "an ordinary long answer",
  text: Array.from({ length: 24 }, (_, section) => `## Section ${section}\n\nA paragraph with **strong** words, \`code\` and $x_${section}^2$.\n\n- item one\n- item two\n\n| a | b |\n|---|---|\n| ${section} | x |\n\n\`\`\`ts\nconst value = ${section};\n\`\`\`\n`).join("\n"),
};

async function shown(page: Page, count: number, limitMs = 120_000): Promise<void> {
  for (let waited = 0; (await page.locator("article.message.assistant .message-meta").count()) < count; waited += 100) {
    if (waited > limitMs) throw new Error("the answer never showed");
    await page.waitForTimeout(100);
  }
  await page.waitForTimeout(settleMs);
}

/** The longest task while `text` is shown as a conversation's title, an answer, a user's message and a file,
 * and while the page is loaded again into that conversation. */
async function longestFor(page: Page, api: Api, project: Project, file: string, { text }: HostileText): Promise<number> {
  const conversation = await api.createConversation(project.id);
  await api.renameConversation(conversation.id, asTitle(text));
  // Each load starts the page's record afresh: it is read before the next.
  await reloadInConversation(page, project, conversation.id);
  await page.locator(".composer-input:enabled").waitFor();
  await page.waitForTimeout(settleMs);
  await api.send(conversation.id, `!answer ${text.replaceAll("\n", "\\n")}`);
  await shown(page, 1);
  await api.send(conversation.id, `${text}\n!answer ok`);
  await shown(page, 2);
  await page.locator(".preview-toggle").click();
  await page.locator(`aside.preview-rail .resource-tree-row[title="${file}"]`).click();
  await page.locator("aside.preview-rail article.resource-markdown").waitFor();
  await page.waitForTimeout(settleMs);
  await page.locator(".composer-input").pressSequentially("typing with the file open");
  const shownOnce = await takeLongestTask(page);
  await reloadInConversation(page, project, conversation.id);
  await shown(page, 2);
  return Math.max(shownOnce, await takeLongestTask(page));
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;

/**
 * Runs `measure` in a measured browser on the production build against the stand-in runtime, with a project
 * in a fresh folder (whose files `prepare` writes first) and a page that records its main thread.
 */
async function inMeasuredWorkspace(label: string, prepare: (folder: string) => void, measure: (page: Page, api: Api, project: Project) => Promise<void>): Promise<void> {
  const session = await startBrowserSession({ measured: true, site: "app", runtime: "app" });
  const folders = mkdtempSync(join(tmpdir(), `qm-bench-${label}-`));
  try {
    const api = createRuntimeClient({ baseUrl: session.runtime!.url, isInShell: () => false, feedbackTarget: () => null });
    const project = await openProjectFolder(api, folders, "Atlas");
    prepare(join(folders, "Atlas"));
    const page = await session.openPage("/", { answers: { preview_webview_close_all: null } }, async (tab) => {
      await tab.setViewportSize({ width: 1280, height: 860 });
      await tab.addInitScript(recordMainThread);
    });
    page.setDefaultTimeout(120_000);
    await measure(page, api, project);
  } finally {
    await session.close();
    rmSync(folders, { recursive: true, force: true });
  }
}

describe("hostile content", () => {
  const corpus = [ordinary, ...hostileTexts(), ...generatedCorpus(20_251, 6, 120_000)];
  const fileOf = (index: number) => `text-${index}.md`;
  it("prints the figures", async () => {
    const writeCorpus = (folder: string) => corpus.forEach(({ text }, index) => writeFileSync(join(folder, fileOf(index)), text));
    await inMeasuredWorkspace("hostile", writeCorpus, async (page, api, project) => {
      const longest = new Map<string, number[]>(corpus.map((entry) => [entry.name, []]));
      for (let round = 0; round < rounds; round++) {
        for (const [index, entry] of corpus.entries()) longest.get(entry.name)!.push(await longestFor(page, api, project, fileOf(index), entry));
      }
      const hostile = corpus.slice(1).map((entry) => ({ name: entry.name, ms: median(longest.get(entry.name)!) })).sort((a, b) => b.ms - a.ms);
      const worstPerRound = Array.from({ length: rounds }, (_, round) => Math.max(...corpus.slice(1).map((entry) => longest.get(entry.name)![round]!)));
      console.log(
        [
          `Hostile content, ${rounds} rounds, ${corpus.length - 1} texts as a title, an answer, a user's message and a file, and loaded again (goal: longest task ≤ 1000 ms)`,
          `longest task over the corpus, per round: ${worstPerRound.map((ms) => `${ms.toFixed(0)} ms`).join(", ")}`,
          `an ordinary long answer: ${longest.get(ordinary.name)!.map((ms) => `${ms.toFixed(0)} ms`).join(", ")}`,
          "the five longest (medians):",
          ...hostile.slice(0, 5).map(({ name, ms }) => `  ${ms.toFixed(0)} ms  ${name}`),
        ].join("\n"),
      );
      // For the runner (bench/harness/hostile_figure.py).
      console.log(`F11 ${JSON.stringify({ worst: worstPerRound, ordinary: longest.get(ordinary.name), top: hostile.slice(0, 3) })}`);
    });
  }, 3_600_000);
});

describe("long answers streaming", () => {
  it("prints the figures", async () => {
    await inMeasuredWorkspace("streaming", () => {}, async (page, api, project) => {
      const answers = longAnswers();
      const longest = new Map<string, number[]>(answers.map((answer) => [answer.name, []]));
      for (let round = 0; round < rounds; round++) {
        for (const answer of answers) {
          const conversation = await api.createConversation(project.id);
          await reloadInConversation(page, project, conversation.id);
          await page.locator(".composer-input:enabled").waitFor();
          await page.waitForTimeout(500);
          await takeLongestTask(page);
          await api.send(conversation.id, streamedAnswer(answer.text));
          await shown(page, 1, streamLimitMs);
          longest.get(answer.name)!.push(await takeLongestTask(page));
        }
      }
      console.log(
        [
          `Long answers streaming, ${rounds} rounds, about a megabyte each in deltas of about 400 characters (goal: longest task < 200 ms)`,
          ...answers.map(({ name, text }) => `  ${name} (${deltaPrefixes(text).length} deltas): median ${median(longest.get(name)!).toFixed(0)} ms, ${longest.get(name)!.map((ms) => `${ms.toFixed(0)} ms`).join(", ")}`),
        ].join("\n"),
      );
      // For the runner (bench/harness/hostile_figure.py).
      console.log(`F11S ${JSON.stringify(Object.fromEntries(longest))}`);
    });
  }, 3_600_000);
});

/**
 * Milliseconds from the moment the conversation's last answer shows finished (its meta line) until it is
 * formatted where it is in view: nothing of it waits for its tree. Read in the page, frame by frame; started
 * before the answer is asked for.
 */
function timeToFormatted(page: Page): Promise<number> {
  return page.evaluate(
    (pending) =>
      new Promise<number>((resolve) => {
        let finishedAt: number | null = null;
        const check = () => {
          const answer = [...document.querySelectorAll("article.message.assistant")].at(-1);
          if (answer?.querySelector(".message-meta")) {
            finishedAt ??= performance.now();
            const view = document.querySelector(".transcript")!.getBoundingClientRect();
            const waiting = [answer.querySelector(".message-markdown")!, ...answer.querySelectorAll(pending)].some((element) => {
              const box = element.getBoundingClientRect();
              return element.matches(pending) && box.top < view.bottom && box.bottom > view.top;
            });
            if (!waiting) return resolve(performance.now() - finishedAt);
          }
          requestAnimationFrame(check);
        };
        check();
      }),
    markdownPending,
  );
}

describe("finished answers formatted", () => {
  const footnoted = `${Array.from({ length: 300 }, (_, sentence) => `Sentence ${sentence + 1} of the answer cites the one note[^note].`).join("\n\n")}\n\n[^note]: The note that every sentence cites.\n`;
  const formulas = `## Formulas\n\n${Array.from({ length: 40 }, () => Array.from({ length: 320 }, (_, formula) => `$x_{${formula}}^2$`).join(" ")).join("\n\n")}\n\nThe **end**.`;
  it("prints the figures", async () => {
    const ordinary = ordinaryMarkdown(3 * footnoted.length);
    await inMeasuredWorkspace("formatted", () => {}, async (page, api, project) => {
      const samples = { footnoted: [] as number[], ordinary: [] as number[], formulas: [] as number[], formulasLongest: [] as number[] };
      const formatted = async (text: string) => {
        const conversation = await api.createConversation(project.id);
        await reloadInConversation(page, project, conversation.id);
        await page.locator(".composer-input:enabled").waitFor();
        await page.waitForTimeout(500);
        await takeLongestTask(page);
        const time = timeToFormatted(page);
        await api.send(conversation.id, `!answer ${text.replaceAll("\n", "\\n")}`);
        return { ms: await time, longest: await takeLongestTask(page) };
      };
      for (let round = 0; round < rounds; round++) {
        samples.footnoted.push((await formatted(footnoted)).ms);
        samples.ordinary.push((await formatted(ordinary)).ms);
        const { ms, longest } = await formatted(formulas);
        samples.formulas.push(ms);
        samples.formulasLongest.push(longest);
      }
      console.log(
        [
          `Finished answers formatted, ${rounds} rounds (goal: one footnote cited 300 times ÷ ordinary text three times as long ≤ 2)`,
          `  one footnote cited 300 times (${footnoted.length.toLocaleString()} characters): ${samples.footnoted.map((ms) => `${ms.toFixed(0)} ms`).join(", ")}`,
          `  ordinary documentation (${ordinary.length.toLocaleString()} characters): ${samples.ordinary.map((ms) => `${ms.toFixed(0)} ms`).join(", ")}`,
          `  forty blocks of 320 formulas (${formulas.length.toLocaleString()} characters): ${samples.formulas.map((ms) => `${ms.toFixed(0)} ms`).join(", ")}, longest task ${samples.formulasLongest.map((ms) => `${ms.toFixed(0)} ms`).join(", ")}`,
        ].join("\n"),
      );
      // For the runner (bench/harness/hostile_figure.py).
      console.log(`F11F ${JSON.stringify(samples)}`);
    });
  }, 3_600_000);
});

/** Waits until `condition` holds; fails after `limitMs`, which is for hangs only. */
async function until(condition: () => Promise<boolean>, limitMs: number, failure: string): Promise<void> {
  for (const end = Date.now() + limitMs; !(await condition()); await new Promise((resolve) => setTimeout(resolve, 100))) {
    if (Date.now() > end) throw new Error(failure);
  }
}

/** The production build's markdown worker, where the build's page server serves it. */
function markdownWorkerPath(): string {
  const assets = fileURLToPath(new URL("../dist/assets", import.meta.url));
  const name = readdirSync(assets).find((file) => /^markdownWorker-[\w-]+\.js$/.test(file));
  if (!name) throw new Error(`${assets} holds no markdown worker: build the frontend first`);
  return `/assets/${name}`;
}

/**
 * Milliseconds the production markdown worker takes to parse `text` from nothing, from the request until its result
 * is back in the page: a worker of its own, its code compiled first on another text (as the page's worker has it
 * when an answer finishes), with no parse that `text` extends.
 */
function parseFromNothing(page: Page, worker: string, text: string): Promise<number> {
  return page.evaluate(
    async ({ worker, text }) => {
      const parser = new Worker(worker, { type: "module", name: "markdown-from-nothing" });
      const report = (kind: string, id?: number) =>
        new Promise<void>((resolve) => {
          const heard = ({ data }: MessageEvent<{ kind: string; id?: number }>) => {
            if (data.kind !== kind || (id !== undefined && data.id !== id)) return;
            parser.removeEventListener("message", heard);
            resolve();
          };
          parser.addEventListener("message", heard);
        });
      const parse = (id: number, markdown: string) => {
        const parsed = report("parsed", id);
        parser.postMessage({ kind: "parse", id, text: markdown, settings: "chat", ahead: false });
        return parsed;
      };
      try {
        await report("ready");
        await parse(1, `Compiling the parser first.\n\n${text.slice(0, 100_000)}`);
        const started = performance.now();
        await parse(2, text);
        return performance.now() - started;
      } finally {
        parser.terminate();
      }
    },
    { worker, text },
  );
}

/** One frame drawn after the run's end: when, and whether anything of the last answer in view waited for its tree. */
interface FinishFrame {
  at: number;
  waiting: boolean;
}

declare global {
  interface Window {
    __QM_FINISH_FRAMES__?: FinishFrame[];
  }
}

/** Records every frame drawn once the conversation's last answer shows finished (its meta line): read as the frame
 * is drawn, with the frames of answerFrames.ts, which must be recording. */
const watchFinish = (page: Page) =>
  page.evaluate((pending) => {
    const frames: FinishFrame[] = [];
    window.__QM_FINISH_FRAMES__ = frames;
    window.__QM_FRAME_READS__!.push(() => {
      const answer = [...document.querySelectorAll("article.message.assistant")].at(-1);
      if (!answer?.querySelector(".message-meta")) return;
      const view = document.querySelector(".transcript")!.getBoundingClientRect();
      const waiting = [answer.querySelector(".message-markdown")!, ...answer.querySelectorAll(pending)].some((element) => {
        const box = element.getBoundingClientRect();
        return element.matches(pending) && box.top < view.bottom && box.bottom > view.top;
      });
      frames.push({ at: performance.now(), waiting });
    });
  }, markdownPending);

const finishFrames = (page: Page) => page.evaluate(() => window.__QM_FINISH_FRAMES__!);

/** Where the reader is when the run ends: at the answer's middle, scrolled up from its end, or following its end. */
type FinishPlace = "middle" | "end";

interface FinishSamples {
  /** From the first frame drawn finished until the first from which on nothing of it in view waits. */
  formatted: number[];
  /** Frames drawn meanwhile with something in view waiting. */
  waitingFrames: number[];
  longest: number[];
  fromNothing: number[];
  /** How far the reader's paragraph stood from its place once formatted, and at the farthest in any frame, in lines
   * (null: a frame showed nothing of its text). At the middle only. */
  placeLines: (number | null)[];
  worstPlaceLines: (number | null)[];
}

/** Streams `text` into a fresh conversation with its run's end held back, the reader at `place` once all of it has
 * come; then lets the run end and adds to `samples` what the finish cost until 2 s after it was formatted in view. */
async function finishOnce(page: Page, api: Api, project: Project, text: string, place: FinishPlace, samples: FinishSamples): Promise<void> {
  const conversation = await api.createConversation(project.id);
  await reloadInConversation(page, project, conversation.id);
  await page.locator(".composer-input:enabled").waitFor();
  await holdRunEnds(page);
  await api.send(conversation.id, streamedAnswer(text));
  await until(async () => (await deliveredText(page)) === text.length, streamLimitMs, "the answer never came whole");
  if (place === "middle") {
    // Scrolled up by the reader's wheel, the view no longer follows the end.
    await page.locator(".transcript").evaluate((transcript) => {
      const answer = [...transcript.querySelectorAll("article.message.assistant")].at(-1)!.getBoundingClientRect();
      transcript.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true }));
      transcript.scrollTop += answer.top - transcript.getBoundingClientRect().top + answer.height / 2;
    });
  } else if ((await page.locator(".transcript-scroll-bottom").count()) > 0) {
    throw new Error("the view stopped following the streaming answer's end");
  }
  const following = place === "end" ? 0 : 1;
  const settled = async () => (await page.locator(".transcript-scroll-bottom").count()) === following && (await markdownPendingInView(page)) === 0;
  await until(settled, 120_000, "the answer was never built in view");
  await setStored(page, answerFramesKey, "1");
  await page.evaluate(recordAnswerFrames, answerFramesKey);
  if (place === "middle") {
    const { lineHeight } = await watchReaderPlace(page);
    await until(settled, 120_000, "the reader's paragraph was never built in view");
    await finishMeasured(page, samples);
    const moves = await readerPlaceMoves(page);
    const last = moves.at(-1) ?? null;
    samples.placeLines.push(last === null ? null : Math.abs(last) / lineHeight);
    samples.worstPlaceLines.push(moves.includes(null) ? null : Math.max(...moves.map((move) => Math.abs(move!))) / lineHeight);
  } else {
    await finishMeasured(page, samples);
  }
  await setStored(page, answerFramesKey, null);
}

/** Lets the held run's end through and measures until 2 s after the answer is formatted in view for good. */
async function finishMeasured(page: Page, samples: FinishSamples): Promise<void> {
  await watchFinish(page);
  await takeLongestTask(page);
  await releaseRunEnds(page);
  await until(async () => (await finishFrames(page)).some((frame) => !frame.waiting), 120_000, "the finished answer was never formatted in view");
  await page.waitForTimeout(settleMs);
  await until(async () => !(await finishFrames(page)).at(-1)!.waiting, 120_000, "the finished answer was never formatted in view for good");
  samples.longest.push(await takeLongestTask(page));
  const frames = await finishFrames(page);
  const lastWaiting = frames.findLastIndex((frame) => frame.waiting);
  samples.formatted.push(frames[lastWaiting + 1]!.at - frames[0]!.at);
  samples.waitingFrames.push(frames.filter((frame) => frame.waiting).length);
}

describe("a long answer's finish", () => {
  it("prints the figures", async () => {
    const text = workedAnswer(1_000_000);
    const worker = markdownWorkerPath();
    await inMeasuredWorkspace("finish", () => {}, async (page, api, project) => {
      const places: FinishPlace[] = ["middle", "end"];
      const samples = Object.fromEntries(places.map((place) => [place, { formatted: [], waitingFrames: [], longest: [], fromNothing: [], placeLines: [], worstPlaceLines: [] } as FinishSamples]));
      for (let round = 0; round < rounds; round++) {
        for (const place of round % 2 ? [...places].reverse() : places) {
          await finishOnce(page, api, project, text, place, samples[place]!);
          // In the same page, right after: the same text parsed from nothing.
          samples[place]!.fromNothing.push(await parseFromNothing(page, worker, text));
        }
      }
      const list = (values: (number | null)[], unit: string, digits = 0) => values.map((value) => (value === null ? "lost" : `${value.toFixed(digits)}${unit}`)).join(", ");
      console.log(
        [
          `A long answer's finish, ${rounds} rounds, ${text.length.toLocaleString("en")} characters of documentation with worked steps, math and footnotes, streamed in ${deltaPrefixes(text).length} deltas`,
          ...places.flatMap((place) => {
            const { formatted, waitingFrames, longest, fromNothing, placeLines, worstPlaceLines } = samples[place]!;
            return [
              place === "middle" ? "  the reader at its middle:" : "  the view following its end:",
              `    from the run's end until formatted in view: ${list(formatted, " ms")} (frames drawn with something in view waiting: ${waitingFrames.join(", ")}); parsed from nothing by the worker: ${list(fromNothing, " ms")} (goal: ÷ ≤ 0.2)`,
              `    longest task from the run's end until 2 s after formatted: ${list(longest, " ms")} (goal: ≤ 200 ms; 0: none over 50 ms)`,
              ...(place === "middle" ? [`    the reader's paragraph after formatting, from its place: ${list(placeLines, " lines", 2)}; the farthest in any frame: ${list(worstPlaceLines, " lines", 2)} (goal: 0 lines)`] : []),
            ];
          }),
        ].join("\n"),
      );
      // For the runner (bench/harness/hostile_figure.py).
      console.log(`F11E ${JSON.stringify(samples)}`);
    });
  }, 3_600_000);
});
