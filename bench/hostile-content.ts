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
// three times as long, and forty blocks of 320 formulas, with the longest task meanwhile. Prints the figures,
// never fails on them.
//   cd frontend && npm run bench:hostile
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { startBrowserSession } from "../frontend/e2e/harness/browserSession";
import { markdownPending, reloadInConversation } from "../frontend/e2e/harness/conversations";
import { asTitle, generatedCorpus, hostileTexts, type HostileText } from "../frontend/e2e/harness/hostileContent";
import { longAnswers, streamedAnswer } from "../frontend/e2e/harness/longAnswers";
import { recordMainThread, takeLongestTask } from "../frontend/e2e/harness/mainThread";
import { ordinaryMarkdown } from "../frontend/e2e/harness/ordinaryMarkdown";
import { openProjectFolder } from "../frontend/e2e/harness/projects";
import { createRuntimeClient, type Project } from "../frontend/src/foundation/runtime";
import { deltaPrefixes } from "./markdown-streaming-answer";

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
