import type { Page, Route } from "playwright-core";
import { expect } from "vitest";
import productConfig from "../../../product.config.json";
import { lastConversationKey } from "../../src/foundation/preferences/preferenceTable";
import type { createRuntimeClient, Project } from "../../src/foundation/runtime";

/** Markdown still on its way from the worker: answers and sections not built yet, texts shown as they are meanwhile,
 * and finished answers still showing their streamed blocks until their whole tree comes. */
export const markdownPending = ".message-markdown-pending, .markdown-section-pending, .message-markdown [aria-busy='true'], .message-markdown[aria-busy='true']";

/** Markdown in the transcript's view still on its way from the worker. */
export const markdownPendingInView = (page: Page) =>
  page.locator(".transcript").evaluate((transcript, pendingSelector) => {
    const view = transcript.getBoundingClientRect();
    return [...transcript.querySelectorAll(pendingSelector)].filter((element) => {
      const box = element.getBoundingClientRect();
      return box.top < view.bottom && box.bottom > view.top;
    }).length;
  }, markdownPending);

/** Sets or removes one entry of the page's local storage. */
export const setStored = (page: Page, key: string, value: string | null) =>
  page.evaluate((entry) => (entry.value === null ? localStorage.removeItem(entry.key) : localStorage.setItem(entry.key, entry.value)), { key, value });

/** Loads the page again with the given local storage entries. They are written from an empty document of the
 * page's origin, so no selection the application was still finishing can overwrite them before it starts again. */
export async function reloadWithStored(page: Page, entries: Record<string, string | null>): Promise<void> {
  const app = new URL("/", page.url());
  const blank = new URL("/e2e-storage-writer", app).href;
  const serveBlank = (route: Route) => route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><title>storage</title>" });
  await page.route(blank, serveBlank);
  try {
    await page.goto(blank);
    for (const [key, value] of Object.entries(entries)) await setStored(page, key, value);
  } finally {
    await page.unroute(blank, serveBlank);
  }
  await page.goto(app.href);
}

/** How a test's page is loaded: its theme and language, and further local storage entries (null removes one). */
export interface PageOptions {
  theme?: string;
  locale?: string;
  stored?: Record<string, string | null>;
}

/** Loads the page again with `conversationId` of `project` as the last conversation open, in the given
 * theme and language. */
export const reloadInConversation = (page: Page, project: Project, conversationId: string, { theme = "dark", locale = "en-US", stored = {} }: PageOptions = {}) =>
  reloadWithStored(page, {
    ...stored,
    [lastConversationKey]: JSON.stringify({ projectId: project.id, conversationId }),
    [productConfig.storage.theme]: theme,
    [productConfig.storage.locale]: locale,
  });

/** A fresh conversation of `project`, open in the freshly loaded page in the given theme and language;
 * answers its id once the composer takes input. */
export async function openFreshConversation(
  page: Page,
  api: ReturnType<typeof createRuntimeClient>,
  project: Project,
  { theme = "dark", locale = "en-US", stored }: PageOptions = {},
): Promise<string> {
  const conversation = await api.createConversation(project.id);
  await reloadInConversation(page, project, conversation.id, { theme, locale, stored });
  await expect.poll(() => page.locator("main.shell").getAttribute("data-theme")).toBe(theme);
  await expect.poll(() => page.locator(".composer-input").isEnabled()).toBe(true);
  return conversation.id;
}

/** Opens the conversation titled exactly `title` from the project list; answers once it is shown and its
 * composer takes input. */
export async function switchToConversation(page: Page, title: string): Promise<void> {
  await page.locator(".conversation-row").filter({ has: page.getByText(title, { exact: true }) }).locator(".conversation-select").click();
  await expect.poll(() => page.locator(".conversation-title h1").textContent()).toBe(title);
  await expect.poll(() => page.locator(".composer-input").isEnabled()).toBe(true);
}
