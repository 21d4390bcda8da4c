import type { Locator, Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import productConfig from "../../product.config.json";
import type { Project } from "../src/foundation/runtime";
import { openAppPage } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import { markdownPending, openFreshConversation, setStored as setStoredEntry } from "./harness/conversations";
import { saveScreenshot } from "./harness/screenshots";

// Messages of the production build against the stand-in runtime, whose `!answer` directive makes the
// whole answer exactly the text it is given.
const workspace = setUpAppWorkspace("messages", { projects: ["Atlas"] });
let api: AppWorkspace["api"];
let project: Project;
let page: Page;

beforeAll(async () => {
  const { session } = workspace;
  ({ api, project } = workspace);
  page = await openAppPage(session, {
    viewport: { width: 1280, height: 860 },
    prepare: (page) => page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: session.url("/") }),
  });
});

const setStored = (key: string, value: string | null) => setStoredEntry(page, key, value);

/** A fresh conversation, open in the page, in the given theme and language. */
async function openConversation(options: { theme?: string; locale?: string } = {}): Promise<void> {
  await openFreshConversation(page, api, project, options);
}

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
