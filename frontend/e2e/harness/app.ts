import type { Page } from "playwright-core";
import productConfig from "../../../product.config.json";
import { enUS } from "../../src/foundation/i18n/messages/en-US";
import { zhCN } from "../../src/foundation/i18n/messages/zh-CN";
import type { BrowserSession } from "./browserSession";

// Every key the app stores, and the legacy keys it reads. The last conversation stays, so that a new page
// reopens it as the app does after a restart.
const { migration } = productConfig;
const storedKeys = [
  ...Object.values(productConfig.storage),
  ...[migration.legacyTheme, migration.legacyAccent, migration.legacyLayout, migration.legacyLocale],
  ...[migration.legacyUpdateUrl, migration.legacyUpdateInstalling, migration.legacyUpdateProgress],
];

export interface AppPageOptions {
  /** Shell answers of the stand-in bridge; it answers the preview commands itself, as the shell does. */
  answers?: Record<string, unknown>;
  /** Local storage entries set before the first load (after the page's own keys are removed). */
  stored?: Record<string, string>;
  /** The tab's size, 1280×820 unless told. */
  viewport?: { width: number; height: number };
  /** Runs on the new tab before it loads (routes, clock, init scripts). */
  prepare?(page: Page): Promise<unknown>;
  /** False answers as soon as the page has loaded, while it may still wait for the runtime (the start-up's
   * own tests take it so); true unless told. */
  awaitRuntime?: boolean;
}

/**
 * The app build in a new tab of `session`, once the runtime answered its health check (see `awaitRuntime`).
 * The browser profile keeps local storage from page to page: each new page starts from none of the app's
 * preferences (a reload keeps what it stored) and then holds `stored`.
 */
export async function openAppPage(
  session: BrowserSession,
  { answers = {}, stored = {}, viewport = { width: 1280, height: 820 }, prepare, awaitRuntime = true }: AppPageOptions = {},
): Promise<Page> {
  const page = await session.openPage("/", { answers }, async (page) => {
    await page.setViewportSize(viewport);
    await page.addInitScript(
      ([keys, entries]) => {
        if (sessionStorage.getItem("qm-e2e-fresh")) return;
        sessionStorage.setItem("qm-e2e-fresh", "1");
        for (const key of keys) localStorage.removeItem(key);
        for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
      },
      [storedKeys, stored] as const,
    );
    await prepare?.(page);
  });
  if (awaitRuntime) await page.locator(".runtime-startup").waitFor({ state: "detached" });
  return page;
}

/** The stored text of a local storage key of the page. */
export const storedItem = (page: Page, key: string) => page.evaluate((name) => localStorage.getItem(name), key);

/** The shell commands the page sent so far with their arguments, event subscriptions left out. */
export const shellCommands = (page: Page) =>
  page.evaluate(() => window.__QUILLMERE_E2E__.invocations.filter((call) => !call.cmd.startsWith("plugin:event|")));

/** The looks that screenshot tests leave pictures of: every theme in every language. */
export const screenshotLooks = [
  ["dark", "en-US"],
  ["light", "en-US"],
  ["dark", "zh-CN"],
  ["light", "zh-CN"],
] as const;

export type ScreenshotLook = readonly [theme: "dark" | "light", locale: "en-US" | "zh-CN"];

/** The stored preferences that open the app in a look, and the dictionary of its language. */
export function lookOf([theme, locale]: ScreenshotLook) {
  return {
    stored: { [productConfig.storage.theme]: theme, [productConfig.storage.locale]: locale },
    texts: locale === "zh-CN" ? zhCN : enUS,
  };
}
