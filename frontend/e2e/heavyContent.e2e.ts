import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import type { Project } from "../src/foundation/runtime";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import type { BrowserSession } from "./harness/browserSession";
import { openFreshConversation } from "./harness/conversations";
import { saveScreenshot } from "./harness/screenshots";

// Answers built to be heavy for the page: one word of a million letters, and lists and block quotes
// nested thousands of levels deep. The stand-in runtime's `!answer` directive gives them word for word.
const workspace = setUpAppWorkspace("heavy-content", { projects: ["Atlas"] });
let session: BrowserSession;
let api: AppWorkspace["api"];
let project: Project;
let page: Page;
let crashes = 0;

beforeAll(async () => {
  ({ session, api, project } = workspace);
  page = await session.openPage("/", { answers: { preview_webview_close_all: null } }, async (page) => {
    await page.setViewportSize({ width: 1280, height: 860 });
    page.on("crash", () => crashes++);
  });
});

/** Whether the page draws a frame within `milliseconds`. */
async function paintsWithin(milliseconds: number): Promise<boolean> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<false>((resolve) => (timer = setTimeout(() => resolve(false), milliseconds)));
  const frame = page.evaluate(() => new Promise<true>((resolve) => requestAnimationFrame(() => resolve(true))));
  try {
    return await Promise.race([frame, late]);
  } finally {
    clearTimeout(timer);
  }
}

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
    expect(await shown.locator(".message-markdown").evaluate((element, end) => element.textContent?.trimEnd().endsWith(end), ending)).toBe(true);
    expect(await shown.locator(".message-markdown").evaluate((element) => element.querySelectorAll("ul, ol, blockquote").length)).toBeLessThanOrEqual(32);
    expect(await paintsWithin(10_000)).toBe(true);
    await page.locator(".composer-input").fill("still here", { timeout: 10_000 });
    expect(await page.locator(".composer-input").inputValue()).toBe("still here");
    expect(crashes).toBe(0);
    await saveScreenshot(page, `heavy-content-${name.replaceAll(" ", "-")}`);
  });
});
