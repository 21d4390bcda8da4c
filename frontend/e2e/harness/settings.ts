import type { Page } from "playwright-core";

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
