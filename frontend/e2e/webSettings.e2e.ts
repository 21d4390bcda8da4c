import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import productConfig from "../../product.config.json";
import { lookOf, openAppPage, screenshotLooks } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import type { BrowserSession } from "./harness/browserSession";
import { recordRequests } from "./harness/requests";
import { saveScreenshot } from "./harness/screenshots";
import { openSettingsSection } from "./harness/settings";

// The production build against the stand-in runtime on the port the build is made for.
const workspace = setUpAppWorkspace("web-settings");
let session: BrowserSession;
let api: AppWorkspace["api"];

beforeAll(() => {
  ({ session, api } = workspace);
});

const content = (page: Page) => page.locator("section.settings-content");
const group = (page: Page, heading: string) => content(page).locator(`section[aria-labelledby="${heading}"]`);
const publication = (page: Page) => group(page, "publication-origin-heading");
const preview = (page: Page) => group(page, "web-preview-heading");
const access = (page: Page) => group(page, "web-access-heading");
const alertOf = (section: ReturnType<typeof group>) => section.getByRole("alert").textContent();
const button = (section: ReturnType<typeof group>, name: string) => section.getByRole("button", { name, exact: true });
const limitField = (page: Page) => access(page).getByRole("spinbutton", { name: "Web searches per Run" });
const tavilyField = (page: Page) => access(page).getByLabel("Tavily API key", { exact: true });

async function openWebSection(): Promise<Page> {
  const page = await openAppPage(session);
  await openSettingsSection(page, "Web features");
  await expect.poll(() => limitField(page).isEnabled()).toBe(true);
  await expect.poll(() => publication(page).getByRole("combobox", { name: "Link address" }).isEnabled()).toBe(true);
  return page;
}

describe("entering the section", () => {
  it("reads the publication, addresses, publisher, web and application settings", async () => {
    const page = await openAppPage(session);
    const paths = ["/publication-settings", "/publication-settings/addresses", "/publication-settings/service", "/web-settings", "/application-settings"];
    const reads = paths.map((path) => recordRequests(page, "GET", path));
    await openSettingsSection(page, "Web features");
    await expect.poll(() => reads.map((seen) => seen.length)).toEqual([1, 1, 1, 1, 1]);
    await openSettingsSection(page, "Tool permissions");
    await expect.poll(() => reads.map((seen) => seen.length)).toEqual([1, 1, 1, 1, 2]);
    await page.close();
  });
});

describe("published website links", () => {
  it("keeps a typed address from domain to ip, and local empties it and hides the controls", async () => {
    const page = await openWebSection();
    const mode = publication(page).getByRole("combobox", { name: "Link address" });
    await mode.selectOption("domain");
    await publication(page).getByRole("textbox", { name: "Publication base domain" }).fill("https://sites.example.com");
    await mode.selectOption("ip");
    const ipField = publication(page).getByRole("textbox", { name: "Server IP address" });
    expect(await ipField.inputValue()).toBe("https://sites.example.com");
    expect(await publication(page).locator(".web-publication-ip-control").textContent()).toBe("(8770)");

    const saves = recordRequests(page, "PUT", "/publication-settings");
    await ipField.fill("https://192.168.1.20");
    await button(publication(page), "Save link settings").click();
    await expect.poll(() => alertOf(publication(page))).toBe(
      "body.base_url: Use http:// followed by a local IP address, for example http://192.168.1.20",
    );
    expect(saves[0]!.postDataJSON()).toEqual({ mode: "ip", base_url: "https://192.168.1.20" });
    await saveScreenshot(page, "settings-web-publication-ip-dark-en");

    await mode.selectOption("local");
    expect(await publication(page).locator(".web-publication-ip-control").count()).toBe(0);
    expect(await publication(page).getByRole("combobox", { name: "Detected addresses" }).count()).toBe(0);
    expect(await publication(page).getByRole("textbox").count()).toBe(0);
    await button(publication(page), "Save link settings").click();
    await expect.poll(() => saves.length).toBe(2);
    expect(saves[1]!.postDataJSON()).toEqual({ mode: "local", base_url: "" });
    await expect.poll(async () => publication(page).getByRole("alert").count()).toBe(0);
    await page.close();
  });

  it("offers exactly the addresses the runtime detects", async () => {
    const { addresses } = await api.webPublicationAddresses();
    const page = await openWebSection();
    await publication(page).getByRole("combobox", { name: "Link address" }).selectOption("ip");
    const picker = publication(page).getByRole("combobox", { name: "Detected addresses" });
    const options = await picker.locator("option").allTextContents();
    if (addresses.length === 0) {
      expect(options).toEqual(["No address detected; enter one manually"]);
      expect(await picker.isDisabled()).toBe(true);
    } else {
      expect(options).toEqual(["Choose a detected address", ...addresses.map((entry) => `${entry.address} (${entry.interface})`)]);
      await picker.selectOption(addresses[0]!.address);
      expect(await publication(page).getByRole("textbox", { name: "Server IP address" }).inputValue()).toBe(`http://${addresses[0]!.address}`);
      expect(await picker.inputValue()).toBe("");
    }
    await page.close();
  });

  it("shows the publisher stopped on its port, restarts it, and shows a failed restart", async () => {
    const page = await openWebSection();
    const status = publication(page).locator(".publisher-service-status");
    const line = status.locator(".settings-status");
    await expect.poll(() => line.textContent()).toBe("Stopped · Port 8770");
    expect(await status.getAttribute("aria-live")).toBe("polite");

    // This runtime runs no publisher: a restart answers the same stopped status.
    const restarts = recordRequests(page, "POST", "/publication-settings/service/restart");
    await button(publication(page), "Restart publisher").click();
    await expect.poll(() => restarts.length).toBe(1);
    await expect.poll(() => button(publication(page), "Restart publisher").isEnabled()).toBe(true);
    expect(await line.textContent()).toBe("Stopped · Port 8770");
    expect(await status.getByRole("alert").count()).toBe(0);

    await page.route(`${session.runtime!.url}/publication-settings/service/restart`, (route) => route.abort());
    await button(publication(page), "Restart publisher").click();
    await expect.poll(() => status.getByRole("alert").textContent()).toBe("Failed to fetch");
    expect(await line.textContent()).toBe("Stopped · Port 8770");
    await page.close();
  });
});

describe("the preview browser", () => {
  it("refuses an address that is not http or https and sends nothing", async () => {
    const page = await openWebSection();
    const field = preview(page).getByRole("textbox", { name: "Default web address" });
    const saves = recordRequests(page, "PUT", "/application-settings");
    await field.fill("ftp://x");
    await button(preview(page), "Save preview settings").click();
    await expect.poll(() => alertOf(preview(page))).toBe("Enter a complete http:// or https:// address.");
    expect(saves).toHaveLength(0);

    await field.fill(" https://start.example.org/ ");
    await button(preview(page), "Save preview settings").click();
    await expect.poll(() => saves.length).toBe(1);
    expect(saves[0]!.postDataJSON()).toEqual({ default_web_url: "https://start.example.org/" });
    await expect.poll(() => field.inputValue()).toBe("https://start.example.org/");
    await page.close();
  });
});

describe("web access", () => {
  it("refuses a search limit of 51 without a request", async () => {
    const page = await openWebSection();
    const saves = recordRequests(page, "PUT", "/web-settings");
    await limitField(page).fill("51");
    await button(access(page), "Save Web Access settings").click();
    await expect.poll(() => alertOf(access(page))).toBe("Enter a whole-number Web search limit from 1 to 50.");
    expect(saves).toHaveLength(0);
    await page.close();
  });

  it("saves, shows and clears a Tavily key without sending the stored key back", async () => {
    const key = "tvly-0123456789abcdef0123456789a";
    expect(key).toHaveLength(32);
    const page = await openWebSection();
    const provider = access(page).getByRole("combobox", { name: "Search provider" });
    await provider.selectOption("tavily");
    const saves = recordRequests(page, "PUT", "/web-settings");
    await tavilyField(page).fill(key);
    await limitField(page).fill(" 12 ");
    await button(access(page), "Save Web Access settings").click();
    await expect.poll(() => tavilyField(page).inputValue()).toBe("*".repeat(32));
    expect(saves[0]!.postDataJSON()).toEqual({ provider: "tavily", max_search_calls_per_run: 12, tavily_api_key: key });
    expect(await provider.inputValue()).toBe("tavily");

    const reads = recordRequests(page, "GET", "/web-settings/tavily-api-key");
    await button(access(page), "Show Tavily API key").click();
    await expect.poll(() => tavilyField(page).inputValue()).toBe(key);
    expect(await reads[0]!.headerValue(productConfig.runtime.writeTokenHeader)).toMatch(/.+/);
    await saveScreenshot(page, "settings-web-access-tavily-dark-en");

    await button(access(page), "Save Web Access settings").click();
    await expect.poll(() => saves.length).toBe(2);
    expect(saves[1]!.postDataJSON()).toEqual({ provider: "tavily", max_search_calls_per_run: 12 });

    await button(access(page), "Clear saved Tavily key").click();
    expect(await tavilyField(page).inputValue()).toBe("");
    await button(access(page), "Save Web Access settings").click();
    await expect.poll(() => saves.length).toBe(3);
    expect(saves[2]!.postDataJSON()).toEqual({ provider: "tavily", max_search_calls_per_run: 12, clear_tavily_api_key: true });
    await expect.poll(() => button(access(page), "Clear saved Tavily key").count()).toBe(0);
    expect(await tavilyField(page).inputValue()).toBe("");
    await page.close();
  });

  it("opens the provider's sign-in page through the runtime", async () => {
    const page = await openWebSection();
    await access(page).getByRole("combobox", { name: "Search provider" }).selectOption("tavily");
    const before = session.runtime!.openedTargets().length;
    await button(access(page), "Get a Tavily API key").click();
    const opened = await session.waitForOpened(before + 1);
    expect(new URL(opened.at(-1)!).pathname).toBe("/sign-in");
    await page.close();
  });
});

describe("screenshots", () => {
  // Not a check: the whole section, for a person to judge.
  it.each(screenshotLooks)("leaves the section in %s, %s", async (...look) => {
    const { stored, texts } = lookOf(look);
    const page = await openAppPage(session, { stored });
    await page.setViewportSize({ width: 1280, height: 2000 });
    await openSettingsSection(page, texts["settings.web"], texts["workspace.settings"]);
    await expect.poll(() => content(page).locator("input:disabled, select:disabled").count()).toBe(0);
    await publication(page).getByRole("combobox").first().selectOption("ip");
    await access(page).getByRole("combobox").selectOption("deepseek");
    await saveScreenshot(page, `settings-web-edited-${look.join("-")}`);
    await page.close();
  });
});
