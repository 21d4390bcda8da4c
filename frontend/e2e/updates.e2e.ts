import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import productConfig from "../../product.config.json";
import { zhCN } from "../src/foundation/i18n/messages/zh-CN";
import { startupIdleTimeoutMs } from "../src/settings/updates/useStartupUpdateCheck";
import { lookOf, openAppPage, screenshotLooks, shellCommands, storedItem, type AppPageOptions } from "./harness/app";
import { setUpAppWorkspace } from "./harness/appWorkspace";
import { saveScreenshot } from "./harness/screenshots";
import { openSettingsSection, settingsShell } from "./harness/settings";
import { heldAnswer, shellRefusal } from "./harness/shellStandIn";

// The production build with the stand-in shell answering the update commands, against the stand-in
// runtime on the port the build is made for (the download page goes through its recording opener).
const workspace = setUpAppWorkspace("updates");

const keys = productConfig.storage;
const offered = { available: true, version: "0.2.79", currentVersion: "0.2.78", body: "Fixes" };
const noUpdate = { available: false, version: null, currentVersion: null, body: null };
const content = (page: Page) => page.locator("section.settings-content");
const statusTexts = (page: Page) => content(page).getByRole("status").allTextContents();
const alertTexts = (page: Page) => content(page).getByRole("alert").allTextContents();
const button = (page: Page, name: string) => content(page).getByRole("button", { name, exact: true });
const urlField = (page: Page, label = "Update source URL") => content(page).getByRole("textbox", { name: label });
const sent = async (page: Page, command: string) => (await shellCommands(page)).filter((call) => call.cmd === command);
const emit = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([name, value]) => window.__QUILLMERE_E2E__.emit(name as string, value), [event, payload] as const);
const settle = (page: Page, command: string, outcome: unknown) =>
  page.evaluate(([name, value]) => window.__QUILLMERE_E2E__.settle(name as string, value), [command, outcome] as const);

const shellAnswers = (answers: Record<string, unknown>) => ({
  "plugin:app|version": "0.2.78",
  get_pending_update: null,
  check_update: offered,
  ...answers,
});

// The entry's name also holds the update dot's label once the start-up check found an update.
const entryLabel = (label: string) => new RegExp(`^${label}`);

async function openUpdates(options: AppPageOptions = {}, sectionLabel = "Updates", settingsLabel = "Settings"): Promise<Page> {
  const page = await openAppPage(workspace.session, { ...options, answers: shellAnswers(options.answers ?? {}) });
  await openSettingsSection(page, entryLabel(sectionLabel), settingsLabel);
  await expect.poll(() => content(page).locator(".settings-update-version strong").textContent()).toBe("0.2.78");
  return page;
}

describe("the start-up check", () => {
  it("marks the Updates entry, and the page starts from its result without a second check", async () => {
    const page = await openAppPage(workspace.session, { answers: shellAnswers({}), prepare: (page) => page.clock.install() });
    await page.clock.runFor(startupIdleTimeoutMs);
    await expect.poll(async () => (await sent(page, "check_update")).length).toBe(1);
    expect((await sent(page, "check_update"))[0]!.args).toEqual({ url: productConfig.update.defaultUrl });

    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const entry = settingsShell(page).locator("nav.settings-navigation-list").getByRole("button", { name: "Updates An update is available.", exact: true });
    await expect.poll(() => entry.locator(".settings-nav-update-dot").getAttribute("aria-label")).toBe("An update is available.");
    await openSettingsSection(page, entryLabel("Updates"));
    await expect.poll(() => content(page).locator(".settings-update-version strong").textContent()).toBe("0.2.78");
    expect(await content(page).getByText("Version 0.2.79 is ready to install.").count()).toBe(1);
    await content(page).locator(".settings-update-details summary").click();
    expect(await content(page).locator(".settings-update-details").textContent()).toBe("DetailsFixes");
    expect(await statusTexts(page)).toEqual(["An update is available."]);
    expect(await button(page, "Install update").isEnabled()).toBe(true);
    await saveScreenshot(page, "settings-updates-available-dark-en");
    expect(await sent(page, "check_update")).toHaveLength(1);
    await page.close();
  });
});

describe("the update source", () => {
  it.each([
    ["en-US", "Settings", "Updates", "Update source URL", "Save update source", "Invalid update source URL. Please enter a complete https:// address."],
    ["zh-CN", zhCN["workspace.settings"], zhCN["settings.updates"], zhCN["settings.updateUrl"], zhCN["settings.saveUpdateUrl"], "更新源地址无效。请输入完整的 https:// 地址。"],
  ])("refuses an http address and stores nothing (%s)", async (locale, settings, section, label, save, message) => {
    const page = await openUpdates({ stored: { [keys.locale]: locale } }, section, settings);
    const hint = await content(page).locator(".settings-field small").textContent();
    expect(hint).toBe(locale === "en-US" ? "Use a complete https:// address. Changing the address or domain later only requires updating this setting, not a new release." : zhCN["settings.updateUrlHint"]);
    expect(hint).not.toMatch(/empty|留空/);
    await urlField(page, label).fill("http://updates.example.com/latest.json");
    await button(page, save).click();
    await expect.poll(() => alertTexts(page)).toEqual([message]);
    expect(await storedItem(page, keys.updateUrl)).toBeNull();
    await saveScreenshot(page, `settings-updates-invalid-dark-${locale}`);
    await page.close();
  });

  it("checks the edited address without storing it, and opens the download page beside it", async () => {
    const page = await openUpdates({
      answers: { check_update: noUpdate },
      stored: { [keys.updateUrl]: "https://stored.example/quillmere/latest.json" },
    });
    await expect.poll(() => statusTexts(page)).toEqual(["Quillmere is up to date."]);
    expect((await sent(page, "check_update")).at(-1)!.args).toEqual({ url: "https://stored.example/quillmere/latest.json" });

    const edited = "https://edited.example/releases/latest.json?channel=beta";
    await urlField(page).fill(edited);
    await button(page, "Check for updates").click();
    await expect.poll(async () => (await sent(page, "check_update")).at(-1)!.args).toEqual({ url: edited });
    expect(await storedItem(page, keys.updateUrl)).toBe("https://stored.example/quillmere/latest.json");

    await button(page, "View latest installer downloads").click();
    expect(await workspace.session.waitForOpened(1)).toEqual(["https://edited.example/releases/download.html?channel=beta"]);

    await urlField(page).fill("  https://saved.example/latest.json ");
    await button(page, "Save update source").click();
    await expect.poll(() => button(page, "Saved").count()).toBe(1);
    expect(await storedItem(page, keys.updateUrl)).toBe("https://saved.example/latest.json");
    expect(await urlField(page).inputValue()).toBe("  https://saved.example/latest.json ");
    await page.close();
  });
});

describe("installing", () => {
  it("downloads with progress, then restarts to finish", async () => {
    const page = await openUpdates({ answers: { download_update: heldAnswer, install_downloaded: null, "plugin:process|restart": null } });
    await button(page, "Install update").click();
    await expect.poll(() => storedItem(page, keys.updateInstalling)).toBe("1");
    expect((await sent(page, "download_update"))[0]!.args).toEqual({ url: productConfig.update.defaultUrl });
    await expect.poll(() => statusTexts(page)).toContain("Installing update...");

    await emit(page, "update-download-progress", { downloaded: 50, total: 200 });
    await expect.poll(() => statusTexts(page)).toContain("Downloading update... 25%");
    expect(await content(page).locator("progress.update-progress").evaluate((bar: HTMLProgressElement) => [bar.value, bar.max])).toEqual([50, 200]);
    expect(JSON.parse((await storedItem(page, keys.updateProgress))!)).toEqual({ downloaded: 50, total: 200 });
    await saveScreenshot(page, "settings-updates-downloading-dark-en");

    expect(await settle(page, "download_update", "downloaded")).toBe(true);
    await emit(page, "update-downloaded", { version: "0.2.79", body: "Fixes" });
    const ready = content(page).locator(".settings-update-ready");
    await expect.poll(() => ready.getAttribute("role")).toBe("alert");
    expect(await ready.locator("strong").textContent()).toBe("Update downloaded (0.2.79)");
    expect(await ready.textContent()).toContain("Closing the app will install the update automatically.");
    expect(await button(page, "Install update").count()).toBe(0);
    expect(await storedItem(page, keys.updateProgress)).toBeNull();
    await saveScreenshot(page, "settings-updates-ready-dark-en");

    await button(page, "Restart to finish").click();
    await expect.poll(async () => (await shellCommands(page)).map((call) => call.cmd).slice(-2)).toEqual([
      "install_downloaded",
      "plugin:process|restart",
    ]);
    expect(await storedItem(page, keys.updateInstalling)).toBeNull();
    await page.close();
  });

  it("shows a refused download, removes the flag and offers the install again", async () => {
    const page = await openUpdates({ answers: { download_update: shellRefusal("Another update operation is already in progress") } });
    await button(page, "Install update").click();
    await expect.poll(() => alertTexts(page)).toEqual(["Another update operation is already in progress"]);
    expect(await storedItem(page, keys.updateInstalling)).toBeNull();
    expect(await button(page, "Install update").isEnabled()).toBe(true);
    expect(await urlField(page).isEnabled()).toBe(true);
    await page.close();
  });

  it("resumes showing a download that runs elsewhere from what was stored", async () => {
    const page = await openUpdates({
      answers: { check_update: heldAnswer },
      stored: { [keys.updateInstalling]: "1", [keys.updateProgress]: JSON.stringify({ downloaded: 50, total: 200 }) },
    });
    await expect.poll(() => statusTexts(page)).toEqual(["Downloading update... 25%"]);
    await emit(page, "update-download-progress", { downloaded: 150, total: 200 });
    await expect.poll(() => statusTexts(page)).toEqual(["Downloading update... 75%"]);
    await page.close();
  });
});

describe("screenshots", () => {
  // Not a check: the page with an update on offer and its details open, for a person to judge (dark in
  // English above).
  it.each(screenshotLooks.slice(1))("leaves the page in %s, %s", async (...look) => {
    const { stored, texts } = lookOf(look);
    const page = await openUpdates({ stored }, texts["settings.updates"], texts["workspace.settings"]);
    await expect.poll(() => content(page).locator(".settings-update-details").count()).toBe(1);
    await content(page).locator(".settings-update-details summary").click();
    await saveScreenshot(page, `settings-updates-${look.join("-")}`);
    await page.close();
  });
});
