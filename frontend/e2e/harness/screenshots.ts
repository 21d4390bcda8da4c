import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";

/** Where the browser tests leave their screenshots for a person to look at (not compared by any test). */
export const screenshotDirectory = fileURLToPath(new URL("../../test-results/screenshots/", import.meta.url));

export async function saveScreenshot(page: Page, name: string): Promise<void> {
  mkdirSync(screenshotDirectory, { recursive: true });
  await page.screenshot({ path: `${screenshotDirectory}${name}.png`, animations: "disabled" });
}
