import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import productConfig from "../../product.config.json";
import { enUS } from "../src/foundation/i18n/messages/en-US";
import { zhCN } from "../src/foundation/i18n/messages/zh-CN";
import type { Project } from "../src/foundation/runtime";
import { lookOf, openAppPage, screenshotLooks } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import { openProjectFolder } from "./harness/projects";
import { saveScreenshot } from "./harness/screenshots";
import { holdRequests, recordRequests } from "./harness/requests";
import { openSettingsSection, settingsShell } from "./harness/settings";

// The production build against the stand-in runtime on the port the build is made for. The runtime starts
// without projects; the permission tests add one.
const app = setUpAppWorkspace("settings");
let api: AppWorkspace["api"];
beforeAll(() => {
  ({ api } = app);
});

const storage = productConfig.storage;
const workspace = (page: Page) => page.locator("main.shell:not(.settings-shell)");
const content = (page: Page) => page.locator("section.settings-content");
const currentSection = (page: Page) => page.locator("nav.settings-navigation-list [aria-current=page]").textContent();
const toast = (page: Page) => page.locator(".settings-action-feedback");
const alertText = (page: Page) => content(page).getByRole("alert").textContent();
const stored = (page: Page, key: string) => page.evaluate((name) => localStorage.getItem(name), key);

const openApp = (prepare?: (page: Page) => Promise<unknown>) => openAppPage(app.session, { prepare });

describe("the frame", () => {
  it("opens at the models, then at the section last visited, scrolled to the top", async () => {
    const page = await openApp();
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    expect(await currentSection(page)).toBe("Model configurations");
    expect(await settingsShell(page).getAttribute("data-theme")).toBe("dark");
    await saveScreenshot(page, "settings-frame-dark-en");

    await page.setViewportSize({ width: 1280, height: 420 });
    await openSettingsSection(page, "Appearance");
    await content(page).evaluate((element) => (element.scrollTop = element.scrollHeight));
    expect(await content(page).evaluate((element) => element.scrollTop)).toBeGreaterThan(100);
    await openSettingsSection(page, "MCP servers");
    expect(await content(page).evaluate((element) => element.scrollTop)).toBe(0);
    await page.getByRole("button", { name: "Back to app" }).click();
    expect(await workspace(page).isVisible()).toBe(true);

    await page.getByRole("button", { name: "Settings", exact: true }).click();
    expect(await currentSection(page)).toBe("MCP servers");
    expect(await content(page).evaluate((element) => element.scrollTop)).toBe(0);
    await page.close();
  });

  it("lays the navigation above the content at 570 px", async () => {
    const page = await openApp();
    await openSettingsSection(page, "Environment");
    await page.setViewportSize({ width: 570, height: 820 });
    const navigation = await page.locator(".settings-navigation").boundingBox();
    const sectionBox = await content(page).boundingBox();
    expect(navigation!.width).toBe(570);
    expect(sectionBox!.y).toBeGreaterThanOrEqual(navigation!.y + navigation!.height);
    await saveScreenshot(page, "settings-narrow-environment-dark-en");
    await openSettingsSection(page, "Appearance");
    await saveScreenshot(page, "settings-narrow-appearance-dark-en");
    await page.close();
  });
});

describe("the feedback toast", () => {
  it("shows Saved and Deleted and is gone three seconds after the last event", async () => {
    await api.saveEnvironmentVariable("DOOMED", "x");
    const page = await openApp();
    await openSettingsSection(page, "Context");
    await expect.poll(() => content(page).getByRole("spinbutton").isEnabled()).toBe(true);
    await page.clock.install();
    try {
      await content(page).getByRole("button", { name: "Save context settings" }).click();
      await expect.poll(() => toast(page).textContent()).toBe("Saved");
      await saveScreenshot(page, "settings-toast-saved-dark-en");

      await openSettingsSection(page, "Environment");
      // From here the page's clock moves only when told: a slow machine must not run the toast's time out.
      // The pause lies far enough ahead that a busy machine has not passed it by the time it is asked for.
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 5_000));
      await content(page).getByRole("button", { name: "Delete DOOMED" }).click();
      await page.getByRole("alertdialog", { name: "Delete the environment variable DOOMED?" }).getByRole("button", { name: "Delete", exact: true }).click();
      await expect.poll(() => toast(page).textContent()).toBe("Deleted");
      await page.clock.runFor(2_900);
      expect(await toast(page).count()).toBe(1);
      await page.clock.runFor(200);
      expect(await toast(page).count()).toBe(0);
    } finally {
      // The clock belongs to the browser context: the later tests' pages must find time running again.
      await page.clock.resume();
    }
    await page.close();
  });
});

describe("the context section", () => {
  it("shows a stored 0.857 as 86 and stores 86 as 0.86", async () => {
    await api.saveContextSettings({ auto_compact_threshold: 0.857 });
    const page = await openApp();
    await openSettingsSection(page, "Context");
    const field = content(page).getByRole("spinbutton", { name: "Auto compact threshold (%)" });
    await expect.poll(() => field.inputValue()).toBe("86");
    await saveScreenshot(page, "settings-context-dark-en");
    const saves = recordRequests(page, "PUT", "/context-settings");
    await content(page).getByRole("button", { name: "Save context settings" }).click();
    await expect.poll(() => saves.length).toBe(1);
    expect(saves[0]!.postDataJSON()).toEqual({ auto_compact_threshold: 0.86 });
    await expect.poll(() => field.inputValue()).toBe("86");
    await page.close();
  });

  it.each([
    ["en-US", "Context", "Save context settings", "Enter a threshold greater than 0% and less than 100%."],
    ["zh-CN", zhCN["settings.context"], zhCN["settings.saveContext"], "请输入大于 0% 且小于 100% 的阈值。"],
  ])("refuses an empty threshold without a request (%s)", async (locale, section, save, message) => {
    const page = await openApp((page) =>
      page.addInitScript(([key, value]) => localStorage.setItem(key!, value!), [storage.locale, locale]),
    );
    await openSettingsSection(page, section, locale === "zh-CN" ? zhCN["workspace.settings"] : "Settings");
    const field = content(page).getByRole("spinbutton");
    await expect.poll(() => field.isEnabled()).toBe(true);
    const saves = recordRequests(page, "PUT", "/context-settings");
    await field.fill("");
    await content(page).getByRole("button", { name: save }).click();
    await expect.poll(() => alertText(page)).toBe(message);
    await saveScreenshot(page, `settings-context-error-${locale}`);
    expect(saves).toHaveLength(0);
    await page.close();
  });

  it("drops a read that answers after the user left, and reads again on the next entry", async () => {
    await api.saveContextSettings({ auto_compact_threshold: 0.5 });
    const page = await openApp();
    const held = await holdRequests(page, "GET", "/context-settings");
    await openSettingsSection(page, "Context");
    await expect.poll(() => held.length).toBe(1);
    await openSettingsSection(page, "Environment");
    await held[0]!.fulfill({ json: { auto_compact_threshold: 0.33 } });
    await openSettingsSection(page, "Context");
    await expect.poll(() => held.length).toBe(2);
    const field = content(page).getByRole("spinbutton");
    expect(await field.inputValue()).toBe("85");
    await held[1]!.continue();
    await expect.poll(() => field.inputValue()).toBe("50");
    await page.close();
  });
});

describe("the permissions section", () => {
  const policyRequests = (page: Page) => {
    const seen: string[] = [];
    page.on("request", (request) => {
      if (new URL(request.url()).pathname.endsWith("/permission-policy")) seen.push(request.method());
    });
    return seen;
  };
  const checkedPreset = (page: Page) => content(page).getByRole("radio", { checked: true }).locator(".permission-preset-title").textContent();

  it("asks for nothing without a project", async () => {
    const page = await openApp();
    const requests = policyRequests(page);
    await openSettingsSection(page, "Tool permissions");
    expect(await content(page).locator(".permission-section-heading").textContent()).toContain(
      "Open a project to configure its permissions.",
    );
    expect(await content(page).locator(".permission-status").textContent()).toBe(
      "Project permissions become available after opening a project.",
    );
    await saveScreenshot(page, "settings-permissions-no-project-dark-en");
    expect(requests).toEqual([]);
    await page.close();
  });

  describe("with a project", () => {
    let project: Project;
    beforeAll(async () => {
      project = await openProjectFolder(api, app.folders, "Atlas");
    });
    afterAll(async () => {
      await api.removeProject(project.id);
    });

    it("saves a preset and shows what the runtime stored", async () => {
      const page = await openApp();
      await openSettingsSection(page, "Tool permissions");
      await expect.poll(() => checkedPreset(page)).toBe("Controlled access");
      expect(await content(page).locator(".permission-project-path").textContent()).toBe(project.canonical_path);
      await saveScreenshot(page, "settings-permissions-dark-en");
      const saves = recordRequests(page, "PUT", `/projects/${project.id}/permission-policy`);
      await content(page).getByRole("radio", { name: /^Full access/ }).click();
      await expect.poll(() => checkedPreset(page)).toBe("Full access");
      expect(saves.map((request) => request.postDataJSON())).toEqual([{ preset: "full_access" }]);
      await expect.poll(() => toast(page).textContent()).toBe("Saved");
      await page.close();
    });

    it("keeps the selection when a save is refused", async () => {
      await api.saveProjectPermissionPreset(project.id, "controlled");
      const page = await openApp();
      await openSettingsSection(page, "Tool permissions");
      await expect.poll(() => checkedPreset(page)).toBe("Controlled access");
      await page.route(
        (url) => url.pathname.endsWith("/permission-policy"),
        (route) => (route.request().method() === "PUT" ? route.abort() : route.fallback()),
      );
      await content(page).getByRole("radio", { name: /^Full access/ }).click();
      await expect.poll(() => alertText(page)).toBe("Failed to fetch");
      expect(await checkedPreset(page)).toBe("Controlled access");
      await page.close();
    });

    // Not a check: the pictures of every built section, for a person to judge.
    it.each(screenshotLooks)("leaves screenshots of the sections in %s, %s", async (theme, locale) => {
      await api.saveEnvironmentVariable("MCP_TOKEN", "a-secret-value");
      const texts = locale === "zh-CN" ? zhCN : enUS;
      const page = await openAppPage(app.session, { stored: lookOf([theme, locale]).stored });
      const sections = ["settings.models", "settings.context", "settings.permissions", "settings.web", "settings.environment", "settings.appearance"] as const;
      for (const key of sections) {
        await openSettingsSection(page, texts[key], texts["workspace.settings"]);
        const loading = [texts["settings.loadingEnvironment"], texts["settings.loadingProjectPolicy"]];
        await expect
          .poll(async () => {
            const text = (await content(page).textContent()) ?? "";
            return loading.some((line) => text.includes(line)) || (await content(page).locator("input:disabled").count()) > 0;
          })
          .toBe(false);
        await saveScreenshot(page, `settings-${key.slice("settings.".length)}-${theme}-${locale}`);
      }
      await page.close();
    });
  });
});

describe("the environment section", () => {
  const row = (page: Page, name: string) =>
    content(page).locator(".environment-variable-row").filter({ has: page.locator(`input[value="${name}"]`) });
  const shownValue = (page: Page, name: string) => row(page, name).locator(".environment-variable-value input").inputValue();
  const save = async (page: Page, name: string, value: string) => {
    await content(page).getByRole("textbox", { name: "Variable name" }).fill(name);
    await content(page).getByLabel("Variable value", { exact: true }).fill(value);
    await content(page).getByRole("button", { name: "Save variable" }).click();
  };

  it("saves, shows, copies and deletes variables", async () => {
    await api.saveEnvironmentVariable("OTHER", "other-secret");
    await api.saveEnvironmentVariable("EMPTY", "");
    const page = await openApp();
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: app.session.url("/") });
    await openSettingsSection(page, "Environment");
    await expect.poll(() => shownValue(page, "EMPTY")).toBe("********");

    await save(page, " _TOKEN ", "abc def");
    await expect.poll(() => shownValue(page, "_TOKEN")).toBe("*******");
    await expect.poll(() => toast(page).textContent()).toBe("Saved");
    expect(await content(page).getByRole("textbox", { name: "Variable name" }).inputValue()).toBe("");

    const saves = recordRequests(page, "PUT", "/environment-settings");
    await save(page, "1ABC", "x");
    await expect.poll(() => alertText(page)).toBe("Enter a valid environment variable name.");
    expect(saves).toHaveLength(0);

    const reads = recordRequests(page, "GET", "/environment-settings/_TOKEN/value");
    await content(page).getByRole("button", { name: "Show value for _TOKEN" }).click();
    await expect.poll(() => shownValue(page, "_TOKEN")).toBe("abc def");
    expect(await reads[0]!.headerValue("x-quillmere-request-token")).toMatch(/.+/);
    expect(await shownValue(page, "OTHER")).toBe("************");
    await saveScreenshot(page, "settings-environment-dark-en");

    await save(page, "_TOKEN", "twelve-chars");
    await expect.poll(() => shownValue(page, "_TOKEN")).toBe("************");
    expect(await row(page, "_TOKEN").locator(".environment-variable-value input").getAttribute("type")).toBe("password");

    await content(page).getByRole("button", { name: "Copy value for OTHER" }).click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe("other-secret");
    expect(await shownValue(page, "OTHER")).toBe("************");

    await content(page).getByRole("button", { name: "Delete _TOKEN" }).click();
    await page.getByRole("alertdialog", { name: "Delete the environment variable _TOKEN?" }).getByRole("button", { name: "Delete", exact: true }).click();
    await expect.poll(() => row(page, "_TOKEN").count()).toBe(0);
    await expect.poll(() => toast(page).textContent()).toBe("Deleted");
    await page.close();
  });
});

describe("the appearance section", () => {
  const choose = (page: Page, name: string | RegExp) => content(page).getByRole("radio", { name }).click();

  it("switches the theme of the settings and the workspace and stores it", async () => {
    const page = await openApp();
    await openSettingsSection(page, "Appearance");
    await saveScreenshot(page, "settings-appearance-dark-en");
    await choose(page, /^Light/);
    await expect.poll(() => settingsShell(page).getAttribute("data-theme")).toBe("light");
    await saveScreenshot(page, "settings-appearance-light-en");
    expect(await stored(page, storage.theme)).toBe("light");
    await page.getByRole("button", { name: "Back to app" }).click();
    expect(await workspace(page).getAttribute("data-theme")).toBe("light");
    await page.close();
  });

  it("reads the system's scheme live while following it", async () => {
    const page = await openApp((page) => page.emulateMedia({ colorScheme: "dark" }));
    await openSettingsSection(page, "Appearance");
    await choose(page, /^Follow system/);
    const hint = content(page).getByRole("radio", { name: /^Follow system/ });
    await expect.poll(() => hint.textContent()).toContain("Currently Dark");
    await page.emulateMedia({ colorScheme: "light" });
    await expect.poll(() => hint.textContent()).toContain("Currently Light");
    await page.close();
  });

  it("shows Ocean as the coral accent, and writes only the current accent key", async () => {
    const page = await openApp((page) =>
      page.addInitScript((key) => localStorage.setItem(key, "teal"), productConfig.migration.legacyAccent),
    );
    await openSettingsSection(page, "Appearance");
    expect(await content(page).getByRole("radio", { checked: true, name: /^Teal/ }).count()).toBe(1);
    await choose(page, /^Ocean/);
    await expect.poll(() => settingsShell(page).getAttribute("data-accent")).toBe("coral");
    await choose(page, /^Warm/);
    await expect.poll(() => stored(page, storage.accent)).toBe("warm");
    expect(await stored(page, productConfig.migration.legacyAccent)).toBe("teal");
    await page.close();
  });

  it("switches the language at once and keeps it", async () => {
    const page = await openApp();
    await openSettingsSection(page, "Appearance");
    await content(page).getByRole("combobox", { name: "Language preference" }).selectOption({ label: "简体中文 (zh-CN)" });
    await expect.poll(() => page.locator(".settings-navigation-label").textContent()).toBe("设置");
    expect(await page.locator(".settings-back").textContent()).toBe(" 返回应用");
    await saveScreenshot(page, "settings-appearance-dark-zh");
    await page.reload();
    await page.getByRole("button", { name: zhCN["workspace.settings"], exact: true }).click();
    expect(await page.locator(".settings-back").textContent()).toBe(" 返回应用");
    await page.close();
  });

  it("reads an unknown stored language as following the system", async () => {
    const page = await openApp((page) => page.addInitScript((key) => localStorage.setItem(key, "fr-FR"), storage.locale));
    await openSettingsSection(page, "Appearance");
    const select = content(page).getByRole("combobox", { name: "Language preference" });
    expect(await select.inputValue()).toBe("system");
    expect(await select.locator("option:checked").textContent()).toBe("Follow system");
    await page.close();
  });

  it("stores the web capability defaults from the web section", async () => {
    const page = await openApp();
    await openSettingsSection(page, "Web features");
    const search = content(page).getByRole("switch", { name: "Enable web search by default" });
    expect(await search.getAttribute("aria-checked")).toBe("true");
    await saveScreenshot(page, "settings-web-defaults-dark-en");
    await search.click();
    await expect.poll(() => search.getAttribute("aria-checked")).toBe("false");
    expect(JSON.parse((await stored(page, storage.webCapabilityDefaults))!)).toEqual({
      webSearchEnabled: false,
      webResearchEnabled: false,
    });
    await page.close();
  });
});
