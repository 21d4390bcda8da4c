import type { Page } from "playwright-core";
import productConfig from "../../../product.config.json";
import type { BrowserSession } from "./browserSession";

/** The settings screen of the app build. */
export const settingsShell = (page: Page) => page.locator("main.settings-shell");

/** Opens the settings from the workspace's rail (unless they are open) and then the section named by its
 * navigation label, such as "Environment" (a pattern where the entry carries more, like the update dot);
 * answers once that section is the current one. */
export async function openSettingsSection(page: Page, sectionLabel: string | RegExp, settingsLabel = "Settings"): Promise<void> {
  if ((await settingsShell(page).count()) === 0) {
    await page.getByRole("button", { name: settingsLabel, exact: true }).click();
  }
  const button = settingsShell(page).locator("nav.settings-navigation-list").getByRole("button", { name: sectionLabel, exact: true });
  await button.click();
  await button.and(page.locator("[aria-current=page]")).waitFor();
}

// The browser profile keeps local storage from page to page: each new page starts from none (a reload
// keeps what the page stored), then `prepare` may seed its own.
const storedKeys = [
  ...Object.values(productConfig.storage),
  productConfig.migration.legacyAccent,
  productConfig.migration.legacyTheme,
  productConfig.migration.legacyLocale,
];

/** The app build in a new 1280×820 tab with empty preference storage, once the runtime answered. */
export async function openFreshApp(session: BrowserSession, prepare?: (page: Page) => Promise<unknown>): Promise<Page> {
  const page = await session.openPage("/", { answers: { preview_webview_close_all: null } }, async (page) => {
    await page.setViewportSize({ width: 1280, height: 820 });
    await page.addInitScript((keys) => {
      if (sessionStorage.getItem("qm-e2e-fresh")) return;
      sessionStorage.setItem("qm-e2e-fresh", "1");
      for (const key of keys) localStorage.removeItem(key);
    }, storedKeys);
    await prepare?.(page);
  });
  await page.locator(".runtime-startup").waitFor({ state: "detached" });
  return page;
}

/** `openFreshApp` with a stored theme and language. */
export function openAppWithPreferences(session: BrowserSession, theme: "dark" | "light", locale: "en-US" | "zh-CN"): Promise<Page> {
  return openFreshApp(session, (page) =>
    page.addInitScript(
      ([themeKey, localeKey, themeValue, localeValue]) => {
        localStorage.setItem(themeKey!, themeValue!);
        localStorage.setItem(localeKey!, localeValue!);
      },
      [productConfig.storage.theme, productConfig.storage.locale, theme, locale],
    ),
  );
}

/** Every theme with every language, for the screenshots a person judges. */
export const themesAndLanguages = [
  ["dark", "en-US"],
  ["light", "en-US"],
  ["dark", "zh-CN"],
  ["light", "zh-CN"],
] as const;
