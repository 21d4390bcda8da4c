import { writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import productConfig from "../../product.config.json";
import { answerFonts, fontShorthand } from "../src/foundation/appearance/fontWarmup";
import type { Project } from "../src/foundation/runtime";
import { answerFrames, answerFramesKey, recordAnswerFrames, type AnswerFrame } from "./harness/answerFrames";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import { markdownPending, markdownPendingInView, openFreshConversation, reloadInConversation, setStored as setStoredEntry } from "./harness/conversations";
import { deliveredText, holdRunEnds, releaseRunEnds } from "./harness/heldRunEnd";
import { longAnswers, streamedAnswer } from "./harness/longAnswers";
import { ordinaryMarkdown } from "./harness/ordinaryMarkdown";
import { saveScreenshot } from "./harness/screenshots";
import { readerPlaceMoves, watchReaderPlace } from "./harness/readerPlace";
import { processorList, processorsOf, starvedProcessors, starveOnTwoProcessors } from "./harness/starvedProcessors";

// Messages of the production build against the stand-in runtime, whose `!answer` directive makes the
// whole answer exactly the text it is given.
const workspace = setUpAppWorkspace("messages", { projects: ["Atlas"], longComputations: true });
let api: AppWorkspace["api"];
let project: Project;
let page: Page;

beforeAll(async () => {
  const { session } = workspace;
  ({ api, project } = workspace);
  writeFileSync(join(workspace.folders, "Atlas", "table.md"), `# Modules\n\n${longTable.join("\n")}\n`);
  writeFileSync(join(workspace.folders, "Atlas", "long.md"), paragraphs.join("\n\n"));
  page = await openAppPage(session, {
    viewport: { width: 1280, height: 860 },
    prepare: async (page) => {
      await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: session.url("/") });
      await page.addInitScript(recordAnswerFrames, answerFramesKey);
    },
  });
});

const setStored = (key: string, value: string | null) => setStoredEntry(page, key, value);

/** A fresh conversation, open in the page, in the given theme and language; answers its id. */
const openConversation = (options: { theme?: string; locale?: string } = {}): Promise<string> => openFreshConversation(page, api, project, options);

async function send(text: string): Promise<void> {
  await page.locator(".composer-input").fill(text);
  await page.locator(".composer-input").press("Enter");
}

const assistantMessages = () => page.locator("article.message.assistant");
const userMessages = () => page.locator("article.message.user");
const lastAnswer = () => assistantMessages().last();

/** Sends a message and waits until its run has given the conversation's `answers`-th finished answer. */
async function turn(text: string, answers: number): Promise<void> {
  await send(text);
  await expect.poll(() => page.locator("article.message.assistant .message-meta").count()).toBe(answers);
}

/** Waits until the answer whose text contains `marker` is complete: it then has its meta line. */
async function finishedAnswer(marker: string): Promise<Locator> {
  const answer = assistantMessages().filter({ hasText: marker });
  await expect.poll(() => answer.locator(".message-meta").count()).toBe(1);
  return answer;
}

/**
 * The end of a long answer as it shows at the transcript's end, its white space folded. Only the sections
 * near the view of a long answer are built, so what is compared is what the view holds, once built. It is
 * read from an element still shown: the answer's elements are replaced as its run ends, and one taken out
 * of the page meanwhile reads without the breaks between its blocks.
 */
async function shownEnd(answer: Locator): Promise<string> {
  let end: string | null = null;
  const read = () =>
    answer.locator(".message-markdown").evaluate((element, pendingSelector) => {
      if (!element.checkVisibility()) return null;
      const view = element.closest(".transcript")!.getBoundingClientRect();
      const pendingInView = [...element.querySelectorAll(pendingSelector)].some((pending) => {
        const box = pending.getBoundingClientRect();
        return box.top < view.bottom && box.bottom > view.top;
      });
      return pendingInView ? null : (element as HTMLElement).innerText.replace(/\s+/g, " ").trim().slice(-600);
    }, markdownPending);
  await expect.poll(async () => (end = await read())).not.toBeNull();
  return end!;
}

/** An ordinary table of 80 rows: longer than one section of a long text holds. */
const longTable = [
  "| file | lines | owner | status | note |",
  "|---|--:|---|---|---|",
  ...Array.from({ length: 80 }, (_, row) => `| src/module${row}.ts | ${row * 7} | team ${row % 4} | done | see **${row}** |`),
];
/** Paragraphs of some 180 KB, about twenty sections, each numbered so that what is copied can be told. */
const paragraphs = Array.from({ length: 1200 }, (_, index) => `Paragraph ${String(index).padStart(4, "0")} of a long text, with a few ordinary words about the work that was done and what is left to do.`);
const paragraphNames = paragraphs.map((paragraph) => paragraph.slice(0, 14));

/** An answer in each kind of text that prose, lists, tables and code take. */
const fontsAnswer = [
  "## Fonts of an answer",
  "",
  "Plain, **bold**, *italic* and `code` words, a [link](docs/guide.md).",
  "",
  "1. A numbered item",
  "- [x] A task",
  "",
  "> A quote with **bold** words",
  "",
  "| step | owner |",
  "|---|---|",
  "| **build** | CI |",
  "",
  "```ts",
  "export const answer = 42;",
  "```",
].join("\\n");

const richAnswer = [
  "## Release checklist",
  "",
  "Open src/app.ts:12 first, then read [the guide](docs/guide.md) and https://example.com/notes.",
  "",
  "- Build with `npm run build`",
  "- Check the table below",
  "",
  "| step | owner |",
  "|---|---|",
  "| build | CI |",
  "| sign | release team |",
  "",
  "```ts",
  "export const answer = 42;",
  "```",
  "",
  "The area is $A = \\pi r^2$ and",
  "",
  "$$",
  "\\frac{a}{b} + \\sqrt{x}",
  "$$",
].join("\\n");

describe("answers", () => {
  it("streams a long answer block by block and shows the same text after a reload", async () => {
    await openConversation();
    await send("!slow\n!long");
    const answer = lastAnswer();
    // While the answer still streams (no meta line), its first sections are already tables and lists.
    await expect.poll(() => answer.locator(".message-markdown table").count()).toBeGreaterThan(1);
    expect(await answer.locator(".message-meta").count()).toBe(0);
    await expect.poll(() => answer.locator(".message-markdown li").count()).toBeGreaterThan(2);
    await saveScreenshot(page, "messages-streaming-dark");
    await finishedAnswer("Section 24");
    await expect.poll(() => answer.locator(".message-markdown table").count()).toBe(24);
    const streamed = await shownEnd(answer);
    await page.reload();
    await finishedAnswer("Section 24");
    // Parsed off the page's thread: the answer shows its text once its tree has come.
    await expect.poll(() => shownEnd(lastAnswer())).toBe(streamed);
  });

  it("shows every word of an answer that ends in an HTML block, also after a reload, and a line that only looks like a definition once", async () => {
    const conversationId = await openConversation();
    await api.send(conversationId, "!answer Here is the plan.\\n\\n1. First step\\n2. Second step\\n<!-- end of plan -->");
    const plan = await finishedAnswer("Here is the plan.");
    const steps = () => plan.locator(".message-markdown li").allInnerTexts();
    await expect.poll(steps).toEqual(["First step", "Second step"]);
    await api.send(conversationId, "!answer [Step 1]: Install the dependencies\\n[Step 2]: Run the build\\n\\n## Then\\n\\nRepeat [Step 1] and [Step 2] on each machine.\\n\\n- [ ] check [step 1]");
    const lookAlike = await finishedAnswer("Repeat");
    await expect.poll(() => lookAlike.locator(".message-markdown h2").count()).toBe(1);
    expect((await lookAlike.locator(".message-markdown").innerText()).split("Install the dependencies")).toHaveLength(2);
    await saveScreenshot(page, "messages-html-block-and-look-alike-dark");

    await reloadInConversation(page, project, conversationId);
    await expect.poll(() => assistantMessages().first().locator(".message-markdown li").allInnerTexts()).toEqual(["First step", "Second step"]);
    expect(await assistantMessages().first().locator(".message-markdown").innerText()).toContain("Here is the plan.");
  });

  it("formats an answer of forty blocks of 320 formulas, all the bound lets through", async () => {
    const conversationId = await openConversation();
    const block = Array.from({ length: 320 }, (_, formula) => `$x_{${formula}}^2$`).join(" ");
    await api.send(conversationId, `!answer ## Formulas\\n\\n${Array.from({ length: 40 }, () => block).join("\\n\\n")}\\n\\nThe **end**.`);
    const answer = lastAnswer();
    await expect.poll(() => answer.locator(".message-meta").count(), { timeout: 300_000 }).toBe(1);
    // Formatted once nothing of it waits for its tree, however large the result: the end in view shows the
    // formulas past the document's typeset ones as their source, and its first ones are typeset.
    await expect.poll(() => answer.locator(".message-markdown").getAttribute("aria-busy"), { timeout: 300_000 }).toBeNull();
    await expect.poll(() => markdownPendingInView(page), { timeout: 300_000 }).toBe(0);
    expect(await answer.locator(".message-markdown strong").last().innerText()).toBe("end");
    expect(await answer.locator(".markdown-plain-note").count()).toBe(0);
    // The reader turns the wheel up to its start.
    await answer.evaluate((element) => {
      element.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true }));
      element.scrollIntoView({ block: "start" });
    });
    await expect.poll(() => answer.locator(".message-markdown .katex").count(), { timeout: 300_000 }).toBeGreaterThan(0);
    await saveScreenshot(page, "messages-formulas-dark");
  }, 600_000);

  it("renders math with KaTeX under the page's policy", async () => {
    await openConversation();
    await send("!answer Inline $x^2$ and a display:\\n\\n$$\\frac{a}{b}$$");
    const answer = await finishedAnswer("Inline");
    await expect.poll(() => answer.locator(".katex").count()).toBe(2);
    expect(await page.evaluate(async () => (await document.fonts.load("16px KaTeX_Main")).length)).toBeGreaterThan(0);
  });

  it("copies a code block", async () => {
    await openConversation();
    await send("!answer ```sh\\nnpm ci && npm test\\n```");
    const answer = await finishedAnswer("npm ci");
    const copy = answer.locator(".message-code-block-copy");
    expect(await copy.innerText()).toBe("Copy code");
    await copy.click();
    await expect.poll(() => copy.innerText()).toBe("Copied");
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("npm ci && npm test");
  });

  it("shows a text beginning with { unless it is a tool payload", async () => {
    await openConversation();
    await send('!answer {"tool_calls": []}');
    await send("!answer {name} is a placeholder");
    const answer = await finishedAnswer("placeholder");
    await expect.poll(() => answer.locator(".message-markdown").innerText()).toBe("{name} is a placeholder");
    // Both runs are over: the payload's answer rendered nothing.
    expect(await assistantMessages().count()).toBe(1);
  });

  it("has every font that an answer and its run show for the first time resolved beforehand", async () => {
    await openConversation();
    // The fonts of the text shown now, and of each text shown from now on: each as its stack, size, weight and style.
    await page.evaluate(() => {
      const fontOf = (element: Element) => {
        const style = getComputedStyle(element);
        return `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      };
      const holdsText = (element: Element) => [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.nodeValue!.trim() !== "");
      const shown = (root: ParentNode) => [...root.querySelectorAll("*")].filter((element) => holdsText(element) && element.checkVisibility());
      const before = new Set(shown(document).map(fontOf));
      const added = new Set<string>();
      new MutationObserver((records) => {
        for (const record of records)
          for (const node of record.addedNodes) {
            if (!(node instanceof Element)) continue;
            for (const element of [node, ...shown(node)]) if (element.isConnected && holdsText(element)) added.add(fontOf(element));
          }
      }).observe(document.body, { childList: true, subtree: true });
      Object.assign(window, { fontsNotShownBefore: () => [...added].filter((font) => !before.has(font)) });
    });
    await send(`!answer ${fontsAnswer}`);
    await finishedAnswer("Fonts of an answer");
    const shownFirst = await page.evaluate(() => (window as unknown as { fontsNotShownBefore(): string[] }).fontsNotShownBefore());
    const warmed = await page.evaluate((shorthands) => {
      const probe = document.createElement("span");
      document.body.append(probe);
      const fonts = shorthands.map((shorthand) => {
        probe.style.font = shorthand;
        const style = getComputedStyle(probe);
        return `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      });
      probe.remove();
      return fonts;
    }, answerFonts.map(fontShorthand));
    expect(shownFirst.length).toBeGreaterThan(0);
    expect(shownFirst.filter((font) => !warmed.includes(font))).toEqual([]);
  });

  it("leaves screenshots of a rich answer in both themes and both languages", async () => {
    for (const [theme, locale] of [
      ["dark", "en-US"],
      ["light", "zh-CN"],
    ] as const) {
      await openConversation({ theme, locale });
      await turn("!answer Sure.", 1);
      await send(`!answer ${richAnswer}`);
      const answer = await finishedAnswer("Release checklist");
      await expect.poll(() => answer.locator(".katex").count()).toBe(2);
      await answer.hover();
      await saveScreenshot(page, `messages-rich-${theme}-${locale}`);
    }
    await setStored(productConfig.storage.locale, null);
    await setStored(productConfig.storage.theme, null);
  }, 180_000);
});

describe("references", () => {
  it("makes buttons of paths, links and URLs in answers and user messages", async () => {
    await openConversation();
    const marker = `[[${productConfig.runtime.attachmentMarkerPrefix}:0f8fad5b-d9cb-469f-a165-70867728950e]]`;
    await turn(`word ${marker}`, 1);
    await turn("Read [the spec](docs/spec.md)", 2);
    await send("!answer The entry point is src/app.ts:12.");
    const answer = await finishedAnswer("entry point");
    const path = answer.getByRole("button", { name: "src/app.ts:12", exact: true });
    expect(await path.innerText()).toBe("src/app.ts:12");
    expect(await path.getAttribute("title")).toBe("Open src/app.ts");
    expect(await userMessages().nth(0).locator(".message-content").innerText()).toBe("word");
    const spec = userMessages().nth(1).getByRole("button", { name: "the spec", exact: true });
    expect(await spec.getAttribute("title")).toBe("Open docs/spec.md");

    // A signed download address is longer than any token of running text may be, and still a link. A bare
    // path is labelled by what opening it does, which holds the words it shows.
    const signed = `https://downloads.example.com/build.zip?signature=${"a1".repeat(1500)}`.slice(0, 3000);
    await send(`!answer Get [the build](${signed}) and read docs/guide.md today.`);
    const latest = await finishedAnswer("today");
    const build = latest.getByRole("button", { name: "the build", exact: true });
    expect(await build.getAttribute("title")).toBe(`Open ${signed}`);
    const guide = latest.getByRole("button", { name: "Open docs/guide.md", exact: true });
    expect(await guide.innerText()).toBe("docs/guide.md");
    expect(await guide.getAttribute("title")).toBe("Open docs/guide.md");
  });
});

describe("editing", () => {
  it("sends the edited last message as a new one and keeps the old", async () => {
    await openConversation();
    await send("!answer First answer");
    await finishedAnswer("First answer");
    await send("!answer Second answer");
    await finishedAnswer("Second answer");
    expect(await userMessages().nth(0).locator(".message-edit").count()).toBe(0);
    const last = userMessages().nth(1);
    await last.hover();
    await last.locator(".message-edit").click();
    const editor = last.getByRole("textbox", { name: "Edit message" });
    expect(await editor.inputValue()).toBe("!answer Second answer");
    await saveScreenshot(page, "messages-editing-dark");
    await editor.fill("!answer Edited answer");
    await last.getByRole("button", { name: "Send edited message" }).click();
    await finishedAnswer("Edited answer");
    expect(await userMessages().allInnerTexts()).toEqual(
      expect.arrayContaining([expect.stringContaining("!answer Second answer"), expect.stringContaining("!answer Edited answer")]),
    );
    expect(await userMessages().count()).toBe(3);
  });
});

describe("languages", () => {
  it.each([
    ["en-US", "QUILLMERE", "YOU", "Thinking"],
    ["zh-CN", "QUILLMERE", "你", "思考中"],
  ])("labels the roles in %s and shows the thinking placeholder", async (locale, assistant, user, thinking) => {
    await openConversation({ locale });
    // While it streams, the answer's text is an unfinished JSON object, so nothing of it is shown yet.
    await send('!slow\n!answer {"tool_calls": [{"name": "read_file", "arguments": {"path": "a long/path/to/read.md"}}]}');
    await expect.poll(() => page.locator("article.message .typing").innerText()).toBe(thinking);
    expect(await userMessages().last().locator(".message-role-label").innerText()).toBe(user);
    expect(await lastAnswer().locator(".message-role-label").innerText()).toBe(assistant);
    await saveScreenshot(page, `messages-thinking-dark-${locale}`);
    await expect.poll(() => assistantMessages().count()).toBe(0);
    await setStored(productConfig.storage.locale, null);
  });
});

/** Sections of long content in `root` in the window's view that are not built yet. */
const pendingInView = (root: Locator) =>
  root.evaluate((element) => [...element.querySelectorAll(".markdown-section-pending")].filter((pending) => {
    const box = pending.getBoundingClientRect();
    return box.bottom > 0 && box.top < window.innerHeight;
  }).length);

describe("long answers and documents", () => {
  /** The transcript's elements: what the page has built of what it shows. */
  const builtElements = () => page.locator(".transcript").evaluate((transcript) => transcript.querySelectorAll("*").length);

  it("streams an answer of a megabyte in over 2,000 deltas while the page answers and the composer takes input", async () => {
    const conversationId = await openFreshConversation(page, api, project);
    const { text } = longAnswers().find((answer) => answer.name === "a list of 150,000 items")!;
    await api.send(conversationId, streamedAnswer(text));
    const composer = page.locator(".composer-input");
    await expect.poll(() => lastAnswer().locator(".message-markdown li").count()).toBeGreaterThan(0);
    let typed = "";
    let whileStreaming = 0;
    // Some 2,200 deltas 15 ms apart: the stream lasts half a minute at least, however fast the page is.
    for (let streaming = true; streaming; ) {
      streaming = (await lastAnswer().locator(".message-meta").count()) === 0;
      if (streaming) whileStreaming += 1;
      expect(await page.evaluate(() => document.visibilityState)).toBe("visible");
      await composer.press("a");
      typed += "a";
      expect(await composer.inputValue()).toBe(typed);
      // Only what is in and near the view is built, however many items have come.
      expect(await builtElements()).toBeLessThan(25_000);
    }
    expect(whileStreaming).toBeGreaterThan(3);
    await composer.fill("");
  }, 600_000);

  it("shows an 80-row table as one table with one header row, in an answer and in a document", async () => {
    const conversationId = await openFreshConversation(page, api, project);
    await api.send(conversationId, `!answer Modules:\\n\\n${longTable.join("\\n")}`);
    // Its first words are not built while the view shows the table's end: the answer is found by its place,
    // and read once its finished tree has come.
    await expect.poll(() => lastAnswer().locator(".message-meta").count()).toBe(1);
    await expect.poll(() => lastAnswer().locator("tbody").count()).toBeGreaterThan(1);
    /** Where `root` shows the table's first or last row: its cells' widths, once the rows in view are built. */
    const row = async (root: Locator, which: "first" | "last") => {
      await root.locator("table").first().evaluate((table, at) => {
        table.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true }));
        table.scrollIntoView({ block: at === "first" ? "start" : "end" });
      }, which);
      await expect.poll(() => pendingInView(root)).toBe(0);
      return root.evaluate((element, at) => {
        const rows = [...element.querySelectorAll("tbody tr")].filter((candidate) => candidate.children.length > 1);
        const shown = at === "first" ? rows[0]! : rows.at(-1)!;
        return { text: shown.children[0]!.textContent, widths: [...shown.children].map((cell) => Math.round(cell.getBoundingClientRect().width)) };
      }, which);
    };
    /** The table as a reader sees it: tables, header rows and body groups, and its first and last rows. */
    const tableOf = async (root: Locator) => ({
      ...(await root.evaluate((element) => ({
        tables: element.querySelectorAll("table").length,
        headRows: element.querySelectorAll("thead tr").length,
        bodies: element.querySelectorAll("tbody").length,
      }))),
      first: await row(root, "first"),
      last: await row(root, "last"),
    });
    const inAnswer = await tableOf(lastAnswer());
    await page.locator(".preview-toggle").click();
    await page.locator('aside.preview-rail .resource-tree-row[title="table.md"]').click();
    const file = page.locator("aside.preview-rail article.resource-markdown");
    await expect.poll(() => file.locator("thead tr").count()).toBe(1);
    const inDocument = await tableOf(file);
    for (const shown of [inAnswer, inDocument]) {
      expect(shown).toMatchObject({ tables: 1, headRows: 1, first: { text: "src/module0.ts" }, last: { text: "src/module79.ts" } });
      // Its rows are cut in body groups of the one table: the columns line up across them.
      expect(shown.bodies).toBeGreaterThan(1);
      expect(shown.last.widths).toEqual(shown.first.widths);
    }
    await saveScreenshot(page, "messages-long-table-dark");
    await page.locator(".preview-toggle").click();
  });

  it("keeps words in view in every frame of a long answer followed to its end, from its finish until it is formatted, and after a reload", async () => {
    const conversationId = await openConversation();
    const documentation = ordinaryMarkdown(960_000);
    /** The frames from the first that holds the answer as `from` says until the first where it is formatted. */
    const framesUntilFormatted = async (from: (frame: AnswerFrame) => boolean) => {
      await expect.poll(async () => (await answerFrames(page)).some((frame) => frame.formatted), { timeout: 600_000, interval: 500 }).toBe(true);
      const frames = await answerFrames(page);
      const first = frames.findIndex(from);
      expect(first).toBeGreaterThanOrEqual(0);
      return frames.slice(first, frames.findIndex((frame) => frame.formatted) + 1);
    };
    /** Frames that show part of the answer, a line or more, without any of its words. */
    const withoutWords = (frames: AnswerFrame[]) => frames.filter((frame) => frame.visible > 40 && !frame.words);
    try {
      await setStored(answerFramesKey, "1");
      await page.evaluate(recordAnswerFrames, answerFramesKey);
      // Paced, so that it finishes while the view follows it.
      await api.send(conversationId, `!slow\n!answer ${documentation.replaceAll("\n", "\\n")}`);
      const finishing = await framesUntilFormatted((frame) => frame.finished);
      // The view follows the answer's end: it shows the answer in each of these frames, and words of it. A
      // quick machine has it formatted in the very frame that first shows it finished: one frame.
      expect(finishing.length).toBeGreaterThan(0);
      expect(finishing.filter((frame) => frame.visible <= 40)).toEqual([]);
      expect(withoutWords(finishing)).toEqual([]);

      await reloadInConversation(page, project, conversationId, { stored: { [answerFramesKey]: "1" } });
      const reloaded = await framesUntilFormatted((frame) => frame.visible > 0);
      expect(reloaded.length).toBeGreaterThan(0);
      expect(withoutWords(reloaded)).toEqual([]);
    } finally {
      await setStored(answerFramesKey, null);
    }
  }, 900_000);

  it("keeps the paragraph a reader scrolled up to in a streaming answer in its place, words in view and a selection in it, through the run's end and the formatting", async () => {
    const conversationId = await openConversation();
    // As little documentation as loses the place: the finished answer's sections away from the reader are boxes
    // of guessed heights, and the text in view was two sections further on once it was formatted.
    const documentation = ordinaryMarkdown(100_000);
    await holdRunEnds(page);
    await api.send(conversationId, streamedAnswer(documentation));
    // Half of it has come: the reader scrolls up to the middle of the answer as it stands, then to a paragraph there.
    await expect.poll(() => deliveredText(page)).toBeGreaterThan(documentation.length / 2);
    await page.locator(".transcript").evaluate((transcript) => {
      const answer = [...transcript.querySelectorAll("article.message.assistant")].at(-1)!.getBoundingClientRect();
      transcript.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true }));
      transcript.scrollTop += answer.top - transcript.getBoundingClientRect().top + answer.height / 2;
    });
    await expect.poll(() => page.locator(".transcript-scroll-bottom").count()).toBe(1);
    await expect.poll(() => markdownPendingInView(page)).toBe(0);
    try {
      await setStored(answerFramesKey, "1");
      await page.evaluate(recordAnswerFrames, answerFramesKey);
      const { lineHeight } = await watchReaderPlace(page);
      const selected = await page.evaluate(() => {
        const selection = document.getSelection()!;
        selection.selectAllChildren(window.__QM_READER_PLACE__!.paragraph);
        return selection.toString();
      });
      expect(selected.length).toBeGreaterThan(40);
      // The rest of the answer comes, then the run's end, the stored answer and the finished answer's tree.
      await releaseRunEnds(page);
      await expect.poll(async () => (await answerFrames(page)).some((frame) => frame.formatted), { timeout: 120_000 }).toBe(true);
      await expect.poll(() => markdownPendingInView(page)).toBe(0);
      const moves = await readerPlaceMoves(page);
      const frames = await answerFrames(page);
      // In every frame the paragraph stands within a line of where the reader had it (null: nothing shows its text).
      expect(moves.flatMap((move, frame) => (move === null || Math.abs(move) > lineHeight ? [{ frame, move }] : []))).toEqual([]);
      expect(frames.filter((frame) => frame.visible > 40 && !frame.words)).toEqual([]);
      expect(await page.evaluate(() => document.getSelection()!.toString())).toBe(selected);
    } finally {
      await setStored(answerFramesKey, null);
    }
  });

  it.each([
    ["dark", "en-US", "Shown as plain text: a paragraph here holds more than 2,000 formatting marks."],
    ["light", "zh-CN", "以纯文本显示：此处的一个段落含有超过 2,000 个格式标记。"],
  ])("shows a block of an answer past a bound of what is formatted as it is with its note, the rest formatted (%s, %s)", async (theme, locale, note) => {
    const conversationId = await openConversation({ theme, locale });
    await api.send(conversationId, `!answer ## Plan\\n\\nWords ${"*a".repeat(2001)} end.\\n\\nThe **end**.`);
    const answer = await finishedAnswer("Plan");
    await expect.poll(() => answer.locator(".markdown-plain-note").allInnerTexts()).toEqual([note]);
    expect(await answer.locator("h2").innerText()).toBe("Plan");
    expect(await answer.locator("strong").innerText()).toBe("end");
    expect(await answer.locator(".markdown-plain").innerText()).toMatch(/^Words \*a\*a/);
    await answer.locator("h2").evaluate((heading) => {
      heading.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true }));
      heading.scrollIntoView({ block: "start" });
    });
    await saveScreenshot(page, `messages-plain-block-${theme}-${locale}`);
  });

  it("copies the whole of a long answer and a long document selected, with the sections not built, and keeps a selection's start", async () => {
    const conversationId = await openFreshConversation(page, api, project);
    await api.send(conversationId, `!answer ${paragraphs.join("\\n\\n")}`);
    await finishedAnswer("Paragraph 1199");
    const answer = lastAnswer().locator(".message-markdown");
    await expect.poll(() => markdownPendingInView(page)).toBe(0);
    const copied = async () => {
      await page.keyboard.press("Control+C");
      return page.evaluate(() => navigator.clipboard.readText());
    };
    // A selection begun at the answer's start, its end taken to the answer's end as a drag would: its start
    // stays while the view is far from it.
    await answer.evaluate((element) => {
      element.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true }));
      element.scrollIntoView({ block: "start" });
    });
    await expect.poll(() => answer.locator("p").first().innerText()).toMatch(/^Paragraph 0000/);
    await answer.evaluate((element) => {
      const first = element.querySelector("p")!.firstChild!;
      document.getSelection()!.setBaseAndExtent(first, 0, first, 9);
    });
    await page.locator(".transcript").evaluate((transcript) => transcript.scrollTo({ top: transcript.scrollHeight }));
    await expect.poll(() => markdownPendingInView(page)).toBe(0);
    expect(await answer.locator(".markdown-section-pending").count()).toBeGreaterThan(5);
    const extended = await answer.evaluate((element) => {
      const selection = document.getSelection()!;
      if (!selection.anchorNode?.isConnected) return false;
      const last = [...element.querySelectorAll("p")].at(-1)!.lastChild!;
      selection.extend(last, last.textContent!.length);
      return true;
    });
    expect(extended).toBe(true);
    expect((await copied()).match(/Paragraph \d{4}/g)).toEqual(paragraphNames);

    await page.locator(".preview-toggle").click();
    await page.locator('aside.preview-rail .resource-tree-row[title="long.md"]').click();
    const file = page.locator("aside.preview-rail article.resource-markdown");
    await expect.poll(() => file.locator("p").count()).toBeGreaterThan(0);
    expect(await file.locator(".markdown-section-pending").count()).toBeGreaterThan(5);
    await file.evaluate((element) => document.getSelection()!.selectAllChildren(element));
    expect((await copied()).match(/Paragraph \d{4}/g)).toEqual(paragraphNames);
    await page.locator(".preview-toggle").click();
  });
});

describe("ordinary documentation on two busy processors", () => {
  let release: (() => Promise<void>) | undefined;
  beforeAll(async () => {
    release = await starveOnTwoProcessors(() => workspace.session.browserProcesses());
    const held = workspace.session.browserProcesses().map(processorsOf).filter((processors) => processors !== null);
    expect(held.length).toBeGreaterThan(1);
    expect(new Set(held.map((processors) => processorList(processors).join(",")))).toEqual(new Set([starvedProcessors().join(",")]));
  });
  afterAll(async () => release?.());

  /** Waits until the last answer is finished and what the view holds of it is formatted: no words shown as
   * they are while their parse is pending, no note saying why a text is shown plain. */
  async function formattedAnswer(): Promise<void> {
    const answer = lastAnswer();
    await expect.poll(() => answer.locator(".message-meta").count(), { timeout: 600_000, interval: 1000 }).toBe(1);
    await expect.poll(() => markdownPendingInView(page), { timeout: 600_000, interval: 1000 }).toBe(0);
    expect(await page.locator(".transcript .markdown-plain-note").count()).toBe(0);
    const built = await answer.locator(".message-markdown").evaluate((element) => ({
      blocks: element.querySelectorAll("h1, h2, h3, h4, p, ul, ol, table, .message-code-block").length,
      plain: element.querySelectorAll(".markdown-plain-box").length,
    }));
    expect(built.blocks).toBeGreaterThan(0);
    expect(built.plain).toBe(0);
  }

  it.each([
    ["100 KB", 100_000],
    ["300 KB", 300_000],
    ["1 MB", 1_000_000],
  ])(
    "formats %s of package documentation as a finished answer and after a reload",
    async (_, length) => {
      const documentation = ordinaryMarkdown(length);
      // Documentation as people write it: code quoting HTML, tables and lists among its prose.
      expect(documentation).toMatch(/^```(?:html|jsx|vue|xml)\n[^`]*</m);
      expect(documentation).toMatch(/^\|? *:?-{3,}:? *\|/m);
      expect(documentation).toMatch(/^ *[-*] \S/m);
      const conversationId = await openConversation();
      await api.send(conversationId, `!answer ${documentation.replaceAll("\n", "\\n")}`);
      await formattedAnswer();
      await reloadInConversation(page, project, conversationId);
      await formattedAnswer();
    },
    1_500_000,
  );
});
