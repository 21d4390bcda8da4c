import type { Locator, Page } from "playwright-core";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import productConfig from "../../product.config.json";
import { enUS } from "../src/foundation/i18n/messages/en-US";
import { zhCN } from "../src/foundation/i18n/messages/zh-CN";
import { imPollIntervalMs } from "../src/settings/im/useImChannels";
import { lookOf, openAppPage, screenshotLooks, type AppPageOptions } from "./harness/app";
import { setUpAppWorkspace, type AppWorkspace } from "./harness/appWorkspace";
import { recordRequests } from "./harness/requests";
import { saveScreenshot } from "./harness/screenshots";
import { openSettingsSection } from "./harness/settings";

// The production build against the stand-in runtime on the port the build is made for; every test
// starts without bots.
const workspace = setUpAppWorkspace("im-settings");
let api: AppWorkspace["api"];

beforeAll(() => {
  ({ api } = workspace);
});
beforeEach(async () => {
  for (const channel of (await api.imChannels()).channels) await api.deleteImFeishuChannel(channel.channel_id);
});

const content = (page: Page) => page.locator("section.settings-content");
const toast = (page: Page) => page.locator(".settings-action-feedback");
const editors = (page: Page) => content(page).locator("form.im-channel-editor");
const editorOf = (page: Page, name: string) =>
  editors(page).filter({ has: page.locator(".im-channel-summary strong", { hasText: new RegExp(`^${name}$`) }) });
const newEditor = (page: Page) => editors(page).filter({ hasNot: page.locator(".im-channel-summary") });
const field = (editor: Locator, label: string) => editor.getByLabel(label, { exact: true });

async function openIm(options: AppPageOptions = {}, texts = enUS): Promise<Page> {
  const page = await openAppPage(workspace.session, options);
  await openSettingsSection(page, texts["settings.im"], texts["workspace.settings"]);
  await expect.poll(() => content(page).getByRole("button", { name: texts["settings.imAddFeishu"] }).isEnabled()).toBe(true);
  return page;
}

async function fillNewBot(page: Page, name: string, secret: string, texts = enUS) {
  await content(page).getByRole("button", { name: texts["settings.imAddFeishu"] }).click();
  const editor = newEditor(page);
  await field(editor, texts["settings.imName"]).fill(name);
  await field(editor, texts["settings.imAppId"]).fill(`cli_${name.length}`);
  if (secret) await field(editor, texts["settings.imAppSecret"]).fill(secret);
  await editor.getByRole("switch", { name: texts["settings.imEnabled"] }).click();
  await editor.getByRole("button", { name: texts["settings.imSave"] }).click();
  return editor;
}

/** The colour a token gives inside `element`, resolved as the browser paints it. */
const tokenColour = (element: Locator, token: string) =>
  element.evaluate((host, name) => {
    const probe = document.createElement("span");
    probe.style.color = `var(${name})`;
    host.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  }, token);

const bot = (name: string) => ({ name, app_id: `cli_${name.length}`, app_secret: "s3cret", enabled: false });

describe("the channel list", () => {
  it("starts empty", async () => {
    const page = await openIm();
    expect(await content(page).locator(".environment-status").textContent()).toBe("No Feishu bots configured.");
    expect(await content(page).locator(".im-trust-warning").getAttribute("role")).toBe("note");
    await saveScreenshot(page, "settings-im-empty-dark-en");
    await page.close();
  });

  it.each([
    ["en-US", enUS, "Enter an App Secret before enabling this channel."],
    ["zh-CN", zhCN, "启用此渠道前请先输入 App Secret。"],
  ] as const)("refuses to enable a bot without App Secret and keeps the form (%s)", async (locale, texts, message) => {
    const page = await openIm({ stored: { [productConfig.storage.locale]: locale } }, texts);
    const editor = await fillNewBot(page, "Helpdesk", "", texts);
    await expect.poll(() => editor.getByRole("alert").textContent()).toBe(message);
    expect(await field(editor, texts["settings.imName"]).inputValue()).toBe("Helpdesk");
    expect(await editor.getByRole("switch").getAttribute("aria-checked")).toBe("true");
    await saveScreenshot(page, `settings-im-credentials-dark-${locale}`);
    await page.close();
  });

  it("saves a bot, switches it off at once, and deletes it only when confirmed", async () => {
    const page = await openIm();
    await fillNewBot(page, "Helpdesk", "app-secret-value");
    await expect.poll(() => toast(page).textContent()).toBe("Saved");
    const editor = editorOf(page, "Helpdesk");
    await expect.poll(() => editor.getAttribute("class")).toBe("im-channel-editor is-expanded");
    expect(await newEditor(page).count()).toBe(0);
    const pill = editor.locator(".im-channel-status");
    expect(await pill.textContent()).toBe("Connection failed");
    expect(await pill.getAttribute("class")).toBe("im-channel-status qm-badge status-error");
    expect(await pill.evaluate((element) => getComputedStyle(element).color)).toBe(await tokenColour(pill, "--danger-text"));
    expect(await pill.evaluate((element) => getComputedStyle(element).borderColor)).toBe(await tokenColour(pill, "--danger-border"));
    expect(await editor.locator(".im-channel-error").textContent()).toBe("This runtime does not connect to Feishu, so the bot stays offline.");
    expect(await editor.locator(".im-channel-meta").textContent()).toBe("Credential: Configured · 0 chats discovered");
    expect(await field(editor, "App Secret").inputValue()).toBe("");
    expect(await field(editor, "App Secret").getAttribute("placeholder")).toBe("Saved; enter a new value to replace");
    await saveScreenshot(page, "settings-im-saved-dark-en");

    await editor.getByRole("switch", { name: "Enable channel" }).click();
    await expect.poll(() => pill.textContent()).toBe("Disabled");
    expect(await editor.getByRole("switch", { name: "Enable channel" }).getAttribute("aria-checked")).toBe("false");

    const deletes = recordRequests(page, "DELETE", `/im/channels/feishu/${(await api.imChannels()).channels[0]!.channel_id}`);
    page.once("dialog", (dialog) => void dialog.dismiss());
    await editor.getByRole("button", { name: "Delete bot" }).click();
    expect(deletes).toHaveLength(0);
    let prompt = "";
    page.once("dialog", (dialog) => {
      prompt = dialog.message();
      void dialog.accept();
    });
    await editor.getByRole("button", { name: "Delete bot" }).click();
    await expect.poll(() => editors(page).count()).toBe(0);
    expect(prompt).toBe("Delete Feishu bot “Helpdesk” and its local credential? Its current bindings will also be removed.");
    expect(deletes).toHaveLength(1);
    await expect.poll(() => toast(page).textContent()).toBe("Deleted");
    await page.close();
  });

  it("saves the persistence switch", async () => {
    const page = await openIm();
    const saves = recordRequests(page, "PUT", "/application-settings");
    const toggle = content(page).getByRole("switch", { name: "Restore IM bindings after restart" });
    await expect.poll(() => toggle.isEnabled()).toBe(true);
    await toggle.click();
    await expect.poll(() => toggle.getAttribute("aria-checked")).toBe("true");
    expect(saves.map((request) => request.postDataJSON())).toEqual([{ persist_im_bindings: true }]);
    await toggle.click();
    await expect.poll(() => toggle.getAttribute("aria-checked")).toBe("false");
    await page.close();
  });
});

describe("polling", () => {
  it("keeps a typed name through a rename and a poll, and follows the rename of an untouched bot", async () => {
    const edited = await api.saveImFeishuChannel(null, bot("Alpha"));
    const untouched = await api.saveImFeishuChannel(null, bot("Bravo"));
    const page = await openIm({ prepare: (page) => page.clock.install() });
    await editorOf(page, "Alpha").getByTitle("Expand Alpha", { exact: true }).click();
    const alpha = editorOf(page, "Alpha");
    await field(alpha, "Bot name").fill("Alpha typed");

    await api.saveImFeishuChannel(edited.channel_id, { ...bot("Alpha renamed"), app_secret: "" });
    await api.saveImFeishuChannel(untouched.channel_id, { ...bot("Bravo renamed"), app_secret: "" });
    const polls = recordRequests(page, "GET", "/im/channels");
    await page.clock.runFor(imPollIntervalMs);
    await expect.poll(() => polls.length).toBeGreaterThan(0);
    await expect.poll(() => editorOf(page, "Bravo renamed").count()).toBe(1);

    const alphaNow = editorOf(page, "Alpha renamed");
    expect(await field(alphaNow, "Bot name").inputValue()).toBe("Alpha typed");
    await editorOf(page, "Bravo renamed").getByTitle("Expand Bravo renamed", { exact: true }).click();
    expect(await field(editorOf(page, "Bravo renamed"), "Bot name").inputValue()).toBe("Bravo renamed");
    await alphaNow.getByTitle("Expand Alpha renamed", { exact: true }).click();
    expect(await field(alphaNow, "Bot name").inputValue()).toBe("Alpha typed");
    await page.clock.resume();
    await page.close();
  });
});

describe("an unreachable runtime", () => {
  it("shows the fixed text for a save and the network's own for a deletion", async () => {
    await api.saveImFeishuChannel(null, bot("Offline"));
    const page = await openIm();
    await editorOf(page, "Offline").getByTitle("Expand Offline", { exact: true }).click();
    const editor = editorOf(page, "Offline");
    await page.route(
      (url) => url.pathname.startsWith("/im/channels/feishu/"),
      (route) => route.abort(),
    );
    await field(editor, "Bot name").fill("Offline bot");
    await editor.getByRole("button", { name: "Save configuration" }).click();
    await expect.poll(() => editor.getByRole("alert").textContent()).toBe("Could not save the Feishu channel configuration.");
    page.once("dialog", (dialog) => void dialog.accept());
    await editor.getByRole("button", { name: "Delete bot" }).click();
    await expect.poll(() => editor.getByRole("alert").textContent()).toBe("Failed to fetch");
    await page.close();
  });
});

describe("screenshots", () => {
  // Not a check: a page with two bots, one open, for a person to judge (dark in English above).
  it.each(screenshotLooks.slice(1))("leaves the page in %s, %s", async (...look) => {
    await api.saveImFeishuChannel(null, bot("Support"));
    await api.saveImFeishuChannel(null, { ...bot("Operations"), enabled: true });
    const { stored, texts } = lookOf(look);
    const page = await openIm({ stored }, texts);
    await page.setViewportSize({ width: 1280, height: 1500 });
    await content(page).locator(".im-channel-summary").first().click();
    await saveScreenshot(page, `settings-im-${look.join("-")}`);
    await page.close();
  });
});
