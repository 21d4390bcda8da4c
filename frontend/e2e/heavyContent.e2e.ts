import { writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import type { Project } from "../src/foundation/runtime";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import type { BrowserSession } from "./harness/browserSession";
import { openFreshConversation, reloadInConversation } from "./harness/conversations";
import { asTitle, generatedCorpus, hostileTexts, type HostileText } from "./harness/hostileContent";
import { saveScreenshot } from "./harness/screenshots";

// Answers built to be heavy for the page: one word of a million letters, lists and block quotes nested
// thousands of levels deep, and every text that once froze it (harness/hostileContent.ts). The stand-in
// runtime's `!answer` directive gives them word for word. What is checked holds however busy the machine:
// the page does not crash, answers and draws, its composer takes input and it builds a bounded number of
// elements. How long the page's thread is held by each text is a figure of the benchmarks (F11,
// `npm run bench:hostile`), taken side by side with an ordinary answer on a quiet machine.
const workspace = setUpAppWorkspace("heavy-content", { projects: ["Atlas"], longComputations: true });
let session: BrowserSession;
let api: AppWorkspace["api"];
let project: Project;
let page: Page;
let crashes = 0;

const hostile = hostileTexts();
const generated = generatedCorpus(20_251, 6, 120_000);
/** Each text's file in the project, written before the page first lists the project's files. */
const fileOf = (index: number) => `hostile-${String(index + 1).padStart(2, "0")}.md`;

beforeAll(async () => {
  ({ session, api, project } = workspace);
  [...hostile, ...generated].forEach(({ text }, index) => writeFileSync(join(workspace.folders, "Atlas", fileOf(index)), text));
  page = await session.openPage("/", { answers: { preview_webview_close_all: null } }, async (page) => {
    await page.setViewportSize({ width: 1280, height: 860 });
    page.on("crash", () => crashes++);
  });
});

/** Whether the page answers and draws a frame: waited for, however long it takes (a page that never does
 * holds the test to its time-out). */
const draws = () => page.evaluate(() => new Promise<boolean>((resolve) => requestAnimationFrame(() => resolve(true))));

describe("heavy answers", () => {
  it.each([
    ["a word of a million letters", "x".repeat(999_990) + "lastletter", "lastletter"],
    ["a list a thousand levels deep", "- ".repeat(1000) + "deepest item", "deepest item"],
    ["a block quote three thousand levels deep", "> ".repeat(3000) + "deepest quote", "deepest quote"],
  ])("show %s and the page keeps answering", async (name, answer, ending) => {
    const conversationId = await openFreshConversation(page, api, project);
    await api.send(conversationId, `!answer ${answer}`);

    const shown = page.locator("article.message.assistant");
    await expect.poll(() => shown.locator(".message-meta").count(), { timeout: 60_000 }).toBe(1);
    // The answer's markdown comes from a worker, after the message itself.
    await expect.poll(() => shown.locator(".message-markdown").evaluate((element, end) => element.textContent?.trimEnd().endsWith(end), ending), { timeout: 30_000 }).toBe(true);
    expect(await shown.locator(".message-markdown").evaluate((element) => element.querySelectorAll("ul, ol, blockquote").length)).toBeLessThanOrEqual(32);
    expect(await draws()).toBe(true);
    await page.locator(".composer-input").fill("still here");
    expect(await page.locator(".composer-input").inputValue()).toBe("still here");
    expect(crashes).toBe(0);
    await saveScreenshot(page, `heavy-content-${name.replaceAll(" ", "-")}`);
  });
});

/** The texts whose views are pictured, to be looked at: one of each way a text is bounded. */
const pictured = new Set(["emphasis nested 1,000 deep", "a 20,000-row table", "300 nested underbraces", "100,000 combining marks on one letter", "one letter 200,000 times"]);

/** The most elements the transcript holds, however long its texts. */
const builtElements = 25_000;

/** `!answer` with the text as the whole answer: its line feeds written as the directive reads them. */
const answering = (text: string) => `!answer ${text.replaceAll("\n", "\\n")}`;

/** Whether the composer takes what is put into it, now: pasted at once, or typed key by key. */
async function composerTakesInput(typed = false): Promise<boolean> {
  const composer = page.locator(".composer-input");
  if (typed) await composer.pressSequentially("still here");
  else await composer.fill("still here");
  const taken = (await composer.inputValue()) === "still here";
  await composer.fill("");
  return taken;
}

/** Elements under `selector`, the page's last frame drawn. */
const elementsUnder = (selector: string) => page.locator(selector).evaluate((element) => element.querySelectorAll("*").length);

/** The page has not crashed, draws, and its composer takes input (typed key by key, or pasted). */
async function expectPageAnswers(typed = false): Promise<void> {
  expect(crashes).toBe(0);
  expect(await draws()).toBe(true);
  expect(await composerTakesInput(typed)).toBe(true);
}

/** Sends `content` in the conversation and waits until the page shows its answer finished. */
async function sendAndShow(conversationId: string, content: string, answers: number): Promise<void> {
  await api.send(conversationId, content);
  await expect.poll(() => page.locator("article.message.assistant .message-meta").count(), { timeout: 90_000 }).toBe(answers);
}

/**
 * Shows `text` as a conversation's title, as an answer streamed into the open conversation, as a user's
 * message, and as a markdown file in the pane; then loads the page again into that conversation. At every
 * step the page answers and draws, its composer takes input, and what it built stays bounded.
 */
async function showEverywhere({ name, text }: HostileText, index: number): Promise<void> {
  const screenshot = pictured.has(name) ? `hostile-${name.replaceAll(/[^a-z0-9]+/gi, "-")}` : null;
  const conversation = await api.createConversation(project.id);
  await api.renameConversation(conversation.id, asTitle(text));
  await reloadInConversation(page, project, conversation.id);
  await expect.poll(() => page.locator(".composer-input").isEnabled(), { timeout: 60_000 }).toBe(true);
  await expectPageAnswers();

  await sendAndShow(conversation.id, answering(text), 1);
  await expectPageAnswers();
  // Only what is in and near the view is built: a megabyte of text is a few sections, not its whole tree.
  expect(await elementsUnder(".transcript")).toBeLessThan(builtElements);
  if (screenshot) await saveScreenshot(page, `${screenshot}-answer`);

  await sendAndShow(conversation.id, `${text}\n!answer ok`, 2);
  await expectPageAnswers();
  expect(await elementsUnder(".transcript")).toBeLessThan(builtElements);

  await page.locator(".preview-toggle").click();
  await page.locator(`aside.preview-rail .resource-tree-row[title="${fileOf(index)}"]`).click();
  const file = page.locator("aside.preview-rail article.resource-markdown");
  await file.waitFor({ timeout: 60_000 });
  // Every text within the bounds is parsed however long that takes: a starved machine takes minutes for the
  // largest, so only a hang ends this wait.
  await expect.poll(() => file.locator(".message-markdown-pending").count(), { timeout: 300_000 }).toBe(0);
  await expectPageAnswers(true);
  expect(await elementsUnder("aside.preview-rail article.resource-markdown")).toBeLessThan(builtElements);
  if (screenshot) await saveScreenshot(page, `${screenshot}-file`);

  // Loaded again, in the light theme where the texts are pictured (the others were in the dark one).
  await reloadInConversation(page, project, conversation.id, { theme: screenshot ? "light" : "dark" });
  await expect.poll(() => page.locator("article.message.assistant .message-meta").count(), { timeout: 60_000 }).toBe(2);
  await expectPageAnswers();
  expect(await elementsUnder(".transcript")).toBeLessThan(builtElements);
  if (screenshot) await saveScreenshot(page, `${screenshot}-reloaded`);
}

describe("hostile content", () => {
  it.each(hostile.map((entry, index) => [entry.name, entry, index] as const))(
    "%s keeps the page drawing and the composer taking input as an answer, a message, a title and a file",
    async (_, entry, index) => showEverywhere(entry, index),
    600_000,
  );

  it.each(generated.map((entry, index) => [entry.name, entry, hostile.length + index] as const))(
    "%s of random delimiter runs keeps the page drawing and the composer taking input",
    async (_, entry, index) => showEverywhere(entry, index),
    600_000,
  );
});
