import type { Page } from "playwright-core";

/** The arguments of every call of one shell command so far, oldest first. */
export const invocationsOf = (page: Page, cmd: string): Promise<Record<string, unknown>[]> =>
  page.evaluate((name) => window.__QUILLMERE_E2E__.invocations.filter((call) => call.cmd === name).map((call) => call.args as Record<string, unknown>), cmd);

/** The last layout the page sent for a native preview. */
export const lastPreviewLayout = async (page: Page) => (await invocationsOf(page, "preview_webview_layout")).at(-1);
