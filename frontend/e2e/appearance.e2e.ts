import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { setUpAppWorkspace } from "./harness/appWorkspace";
import type { BrowserSession } from "./harness/browserSession";

const workspace = setUpAppWorkspace("appearance", { site: "fixture" });
let session: BrowserSession;
let page: Page;
beforeAll(async () => {
  ({ session } = workspace);
  page = await session.openPage("/");
});

const shellToken = (token: string) =>
  page.evaluate((name) => getComputedStyle(document.querySelector(".shell")!).getPropertyValue(name).trim(), token);

describe("theme and accent tokens", () => {
  it.each([
    ["light", "green", "--accent", "#4b7724"],
    ["dark", "green", "--accent", "#b6e85b"],
    ["dark", "coral", "--accent", "#68a9ba"],
    // A light theme must never show an accent's dark colours.
    ["light", "coral", "--accent", "#1d6f8a"],
    ["light", "rose", "--canvas", "#fff1f2"],
    ["dark", "rose", "--danger-text", "#f1c1af"],
    ["light", "rose", "--danger-text", "#893727"],
  ])("%s + %s gives %s %s", async (theme, accent, token, value) => {
    await page.goto(session.url(`/?theme=${theme}&accent=${accent}`));
    expect(await shellToken(token)).toBe(value);
  });

  it("draws a primary button near-black with light text under light + mono", async () => {
    await page.goto(session.url("/?theme=light&accent=mono"));
    const look = await page.locator("button.primary").evaluate((button) => {
      const style = getComputedStyle(button);
      return [style.backgroundColor, style.color, style.borderTopColor, style.fontWeight];
    });
    expect(look).toEqual(["rgb(24, 24, 27)", "rgb(250, 250, 250)", "rgb(24, 24, 27)", "740"]);
  });

  it("follows the system colour scheme live while the preference is system", async () => {
    await page.goto(session.url("/?theme=system&accent=green"));
    await page.emulateMedia({ colorScheme: "light" });
    await expect.poll(() => shellToken("--canvas")).toBe("#f5f7f4");
    await page.emulateMedia({ colorScheme: "dark" });
    await expect.poll(() => shellToken("--canvas")).toBe("#111311");
    expect(await page.locator(".shell").getAttribute("data-theme")).toBe("dark");
  });
});
